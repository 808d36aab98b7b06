#include "platform/linux/xdg/xdg_known_folders.h"

#include <string_view>

namespace vo {
namespace {

std::optional<std::filesystem::path> xdg_base_folder(const Environment& environment,
                                                     std::string_view variable,
                                                     std::string_view home_relative) {
  // The base directory rules say relative values are invalid and must be ignored.
  if (auto value = environment.get(variable)) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  if (auto home = environment.get("HOME")) {
    std::filesystem::path path(*home);
    if (path.is_absolute()) return path / home_relative;
  }
  // A session without HOME (a service manager's unit, `env -i`, some cron daemons) still has
  // the account's home, as GLib's g_get_home_dir finds it.
  if (auto home = environment.account_home()) return *home / home_relative;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> xdg_data_home(const Environment& environment) {
  return xdg_base_folder(environment, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> xdg_config_home(const Environment& environment) {
  return xdg_base_folder(environment, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> XdgKnownFolders::roaming_app_data() const {
  return xdg_data_home(environment_);
}

}  // namespace vo
