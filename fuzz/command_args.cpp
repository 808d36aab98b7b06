// A command's argument text, whatever it is. Text that is not JSON (or nests too deep) fails
// every read with the bytes-payload reason; a read that succeeds gives what nlohmann sees under
// the key; a settings record that is read, written and handed in again reads the same.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "settings/settings_json.h"
#include "shell/commands/command_args.h"

using vo::fuzz::check;

namespace {

// Arrays and objects around the deepest value, counted without recursion.
std::size_t nesting(const nlohmann::json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *current) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vo::fuzz::as_text(data, size);
  const vo::CommandArgs args("save_config", text);

  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // nlohmann stops at a NUL character as at the end of the text; it is no JSON.
  const bool readable =
      !parsed.is_discarded() && nesting(parsed) <= 128 && text.find('\0') == std::string_view::npos;
  for (std::string_view key : {"cfg", "id", "text", "limit"}) {
    auto number = args.optional_integer(key);
    auto count = args.optional_count(key);
    auto words = args.optional_text(key);
    if (!readable) {
      check(!number && !count && !words, "arguments that are not JSON fail every read");
      check(number.error().find("used a bytes payload") != std::string::npos,
            "with the bytes-payload reason");
      continue;
    }
    const nlohmann::json* found = nullptr;
    if (parsed.is_object()) {
      if (auto it = parsed.find(key); it != parsed.end()) found = &*it;
    }
    if (number && *number) {
      check(found && found->is_number_integer() && found->get<std::int64_t>() == **number,
            "an integer read is the integer given");
    }
    if (count && *count) {
      check(found && found->is_number_integer() && found->get<std::uint64_t>() == **count,
            "a count read is the count given");
    }
    if (words && *words) {
      check(found && found->is_string() && found->get<std::string>() == **words,
            "a text read is the text given");
    }
    if (!found || found->is_null()) {
      check(number && !*number && count && !*count && words && !*words,
            "an absent or null key reads as none");
    }
  }

  auto config = args.settings("cfg");
  if (!config) return 0;
  const std::string again_text = "{\"cfg\":" + vo::serialize_app_config(*config) + "}";
  auto again = vo::CommandArgs("save_config", again_text).settings("cfg");
  check(again.has_value() && *again == *config, "a record handed in again reads the same");
  return 0;
}
