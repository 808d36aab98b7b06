#pragma once
// Reading and writing the settings record as JSON: the text of config.json (strict: duplicate
// keys, number kinds and positions reported), the already parsed `cfg` argument of save_config,
// the compact form sent to the page and the pretty form stored in config.json.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "common/result.h"
#include "settings/app_config.h"

namespace vo {

// The whole text of config.json; errors end with " at line L column C".
Result<AppConfig> read_settings_json(std::string_view text);

// The command-argument form: an object goes to read_settings_content, an array to
// read_settings_sequence, anything else fails with "invalid type: …, expected struct AppConfig".
Result<AppConfig> read_settings_value(const nlohmann::json& value);
Result<AppConfig> read_settings_content(const nlohmann::json& members);
Result<AppConfig> read_settings_sequence(const nlohmann::json& elements);

std::string serialize_app_config(const AppConfig& config);
std::string serialize_app_config_pretty(const AppConfig& config);
std::string serialize_hotkeys(const Hotkeys& hotkeys);

}  // namespace vo
