// The reader of the settings command's already parsed argument, on whatever nlohmann makes of
// any text (however deep it nests). A record it accepts, written and parsed again, reads back
// as the same record.

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "settings/settings_json.h"

using vo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed =
      nlohmann::json::parse(vo::fuzz::as_text(data, size), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return 0;
  auto config = vo::read_settings_value(parsed);
  if (!config) return 0;
  const std::string written = vo::serialize_app_config(*config);
  const auto reparsed = nlohmann::json::parse(written, nullptr, /*allow_exceptions=*/false);
  check(!reparsed.is_discarded(), "the written record is JSON");
  auto again = vo::read_settings_value(reparsed);
  check(again.has_value(), "a written record reads back");
  check(*again == *config, "a round trip keeps the record");
  auto from_text = vo::read_settings_json(written);
  check(from_text.has_value() && *from_text == *config, "the text form reads it the same");
  return 0;
}
