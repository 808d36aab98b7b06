#pragma once
// Known folders after the XDG base directory rules.

#include <filesystem>
#include <optional>

#include "platform/environment.h"
#include "platform/known_folders.h"

namespace vo {

// The base directory rules, which ignore relative values: $XDG_DATA_HOME when it is an absolute
// path, else $HOME/.local/share when HOME is an absolute path, else .local/share in the
// account's home folder from the password database, else nothing.
std::optional<std::filesystem::path> xdg_data_home(const Environment& environment);
// The same with $XDG_CONFIG_HOME and .config.
std::optional<std::filesystem::path> xdg_config_home(const Environment& environment);

class XdgKnownFolders : public KnownFolders {
 public:
  // The environment must outlive this object.
  explicit XdgKnownFolders(const Environment& environment) : environment_(environment) {}

  // xdg_data_home.
  std::optional<std::filesystem::path> roaming_app_data() const override;

 private:
  const Environment& environment_;
};

}  // namespace vo
