#include "platform/linux/xdg/xdg_known_folders.h"

namespace vo {

std::optional<std::filesystem::path> XdgKnownFolders::roaming_app_data() const {
  // The base directory rules say relative values are invalid and must be ignored.
  if (auto data_home = environment_.get("XDG_DATA_HOME")) {
    std::filesystem::path path(*data_home);
    if (path.is_absolute()) return path;
  }
  if (auto home = environment_.get("HOME")) {
    std::filesystem::path path(*home);
    if (path.is_absolute()) return path / ".local" / "share";
  }
  return std::nullopt;
}

}  // namespace vo
