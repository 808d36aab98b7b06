// The reader of one metrics.jsonl line on any text. A record it accepts is written as a line
// that reads back as the same record and is written the same again; no line it writes holds a
// line feed.

#include "fuzz_support.h"
#include "settings/shared_records.h"

using vo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto metric = vo::read_dictation_metric(vo::fuzz::as_text(data, size));
  if (!metric) return 0;
  const std::string line = vo::serialize_dictation_metric(*metric);
  check(line.find('\n') == std::string::npos, "a record is one line");
  auto again = vo::read_dictation_metric(line);
  check(again.has_value(), "a written line reads back");
  check(*again == *metric, "a round trip keeps the record");
  check(vo::serialize_dictation_metric(*again) == line, "writing it again gives the same line");
  return 0;
}
