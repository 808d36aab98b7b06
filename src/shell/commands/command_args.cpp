/*
 * Parses a command's JSON arguments once and hands out typed values by key. The constructor
 * reports nothing: text it rejects leaves args_ empty, and the lookup made later fails with a text
 * naming the key and the command. The getters go through find, which tells apart a failure, an
 * absent key (a null pointer) and a present value. The optional getters take absent and null alike
 * as no value, while the required ones fail on an absent key.
 */
#include "shell/commands/command_args.h"

#include <fmt/format.h>

#include <limits>

#include "common/json/reader.h"
#include "settings/record_json.h"
#include "settings/settings_json.h"

namespace vo {

namespace {

// The strict JSON reader's nesting limit, applied before the argument text is parsed so that no
// walk over it can recurse without bound.
constexpr int kMaxNesting = 128;

// Scans the raw text, so brackets inside strings must be told from real ones. Surplus closing
// brackets can take the depth below zero, but the parser rejects such text afterwards.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 128th open level still passes; the 129th is refused.
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The value as the mismatch texts describe it: an array or object only by its kind.
json::Value shallow(const nlohmann::json& value) {
  // Containers are reduced to their kind, which avoids converting a whole tree just to word an
  // error. The last line therefore sees scalars only and relies on from_parsed giving a value for
  // them.
  if (value.is_array()) return json::Value{.kind = json::Kind::Array};
  if (value.is_object()) return json::Value{.kind = json::Kind::Object};
  return *json::from_parsed(value);
}

std::string mismatch(const nlohmann::json& value, std::string_view expected) {
  return record_json::invalid_type(shallow(value), expected);
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

CommandArgs::CommandArgs(std::string_view command, std::string_view args_json) : command_(command) {
  // nlohmann would stop at a NUL as at the end of the text and accept what came before it.
  if (nests_too_deep(args_json) || args_json.find('\0') != std::string_view::npos) return;
  // With exceptions off, bad syntax comes back as a discarded value, and args_ stays empty.
  nlohmann::json parsed = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return;
  args_ = std::move(parsed);
}

std::string CommandArgs::error(std::string_view key, std::string_view reason) const {
  return invalid_args_text(key, command_, reason);
}

// The pointer leads into args_, so it must not be kept longer than this object.
Result<const nlohmann::json*> CommandArgs::find(std::string_view key) const {
  if (!args_) {
    return fail(error(key, fmt::format("command {} expected a value for key {} but the IPC call "
                                       "used a bytes payload",
                                       command_, key)));
  }
  // Valid JSON that is not an object, such as [] or null, counts as having no keys: optional
  // getters give none and required ones report the key as missing.
  if (!args_->is_object()) return nullptr;
  auto it = args_->find(key);
  if (it == args_->end()) return nullptr;
  return &*it;
}

Result<std::optional<std::int64_t>> CommandArgs::optional_integer(std::string_view key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const nlohmann::json* value = *found;
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
  // In nlohmann is_number_integer is also true for unsigned numbers, and the parser stores 5 as
  // unsigned and -5 as signed. This branch is therefore for signed values, which fit without a
  // range check.
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    return std::optional<std::int64_t>{value->get<std::int64_t>()};
  }
  if (value->is_number_unsigned()) {
    auto number = value->get<std::uint64_t>();
    // 9223372036854775807 passes; one more is still an integer but out of range, so it fails as an
    // invalid value and not as a wrong type. A fraction such as 1.5 goes on to the type mismatch
    // below.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::optional<std::int64_t>{static_cast<std::int64_t>(number)};
    }
    return fail(error(key, record_json::invalid_value(shallow(*value), "i64")));
  }
  return fail(error(key, mismatch(*value, "i64")));
}

Result<std::int64_t> CommandArgs::integer(std::string_view key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) {
    return fail(error(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  // Null has to be refused before the call below, which would return an empty optional for it and
  // leave nothing for **value to read.
  if ((*found)->is_null()) return fail(error(key, mismatch(**found, "i64")));
  auto value = optional_integer(key);
  if (!value) return fail(value.error());
  return **value;
}

Result<std::optional<std::uint64_t>> CommandArgs::optional_count(std::string_view key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const nlohmann::json* value = *found;
  if (value == nullptr || value->is_null()) return std::optional<std::uint64_t>{};
  if (value->is_number_unsigned()) return std::optional<std::uint64_t>{value->get<std::uint64_t>()};
  // Unsigned values have already returned, so this sees signed ones: -1 is the right type with a
  // bad value. Integers beyond the 64-bit range are parsed as floating point and end in the
  // mismatch below.
  if (value->is_number_integer()) {
    auto number = value->get<std::int64_t>();
    if (number >= 0) return std::optional<std::uint64_t>{static_cast<std::uint64_t>(number)};
    return fail(error(key, record_json::invalid_value(shallow(*value), "u64")));
  }
  return fail(error(key, mismatch(*value, "u64")));
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const nlohmann::json* value = *found;
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return fail(error(key, mismatch(*value, "a string")));
  // An empty string is a value here, distinct from the none given for an absent or null key.
  return std::optional<std::string>{value->get<std::string>()};
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) {
    return fail(error(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  // Null ends here too, so it is reported as a wrong type and not as a missing key.
  if (!(*found)->is_string()) return fail(error(key, mismatch(**found, "a string")));
  return (*found)->get<std::string>();
}

Result<AppConfig> CommandArgs::settings(std::string_view key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) {
    return fail(error(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  // Null is not singled out as in optional_settings but handed to the settings reader like other
  // values. The reader's error is wrapped so that it names the key and the command.
  auto config = read_settings_value(**found);
  if (!config) return fail(error(key, config.error()));
  return config;
}

Result<std::optional<AppConfig>> CommandArgs::optional_settings(std::string_view key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const nlohmann::json* value = *found;
  // This test comes before the settings reader, so a null means that no settings were given.
  if (value == nullptr || value->is_null()) return std::optional<AppConfig>{};
  auto config = read_settings_value(*value);
  if (!config) return fail(error(key, config.error()));
  return std::optional<AppConfig>{std::move(*config)};
}

}  // namespace vo
