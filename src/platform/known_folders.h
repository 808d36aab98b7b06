#pragma once
// Per-user folders that the desktop defines. Safe from any thread.

#include <filesystem>
#include <optional>

namespace vo {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;

  // The roaming application-data folder: where applications keep the user's data (on Linux
  // $XDG_DATA_HOME, else ~/.local/share, the home taken from HOME or else from the password
  // database), or nothing when it cannot be found. The folder need not exist yet.
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
};

}  // namespace vo
