#pragma once
// The arguments of one command call: a JSON object whose listed keys are read by kind. Keys a
// command does not read are ignored.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "settings/app_config.h"

namespace vo {

class CommandArgs {
 public:
  // `args_json` is the call's argument text. Text that is not JSON (or nests deeper than the JSON
  // reader allows) is kept as "not JSON": every key read then fails with the bytes-payload reason.
  CommandArgs(std::string_view command, std::string_view args_json);

  // Required arguments: absent fails with the missing-key reason, null or another kind with the
  // mismatch. Optional ones answer none for absent or null.
  Result<std::int64_t> integer(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<AppConfig> settings(std::string_view key) const;
  Result<std::optional<AppConfig>> optional_settings(std::string_view key) const;

 private:
  // The value of `key`, none when absent; fails when the arguments were not JSON.
  Result<const nlohmann::json*> find(std::string_view key) const;
  std::string error(std::string_view key, std::string_view reason) const;

  std::string command_;
  std::optional<nlohmann::json> args_;  // none: the call did not carry JSON
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

}  // namespace vo
