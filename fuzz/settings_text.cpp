// The reader of config.json's text on any text. A record it accepts, written in either of the
// forms the program writes, reads back as the same record; the already parsed form of the same
// text (the settings command's argument) gives that record too.

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "settings/settings_json.h"

using vo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vo::fuzz::as_text(data, size);
  auto config = vo::read_settings_json(text);
  if (!config) {
    check(config.error().find(" at line ") != std::string::npos, "a refusal says where");
    return 0;
  }
  for (const std::string& form :
       {vo::serialize_app_config(*config), vo::serialize_app_config_pretty(*config)}) {
    auto again = vo::read_settings_json(form);
    check(again.has_value(), "a written record reads back");
    check(*again == *config, "a round trip keeps the record");
  }
  // The text reader refuses repeated keys, so nlohmann (which keeps the last) sees the same
  // members.
  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  check(!parsed.is_discarded(), "nlohmann reads what the strict reader read");
  auto from_value = vo::read_settings_value(parsed);
  check(from_value.has_value(), "the parsed form accepts what the text form accepted");
  check(*from_value == *config, "both forms read the same record");
  return 0;
}
