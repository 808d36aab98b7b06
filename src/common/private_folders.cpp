#include "common/private_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "common/os_error.h"

namespace vo {

namespace {

constexpr mode_t kFolderMode = 0700;

constexpr char kDataFolderNotMadeMessage[] = "The data folder {} cannot be made: {}";
// When the folder that could not be made is one of the data folder's ancestors.
constexpr char kDataFolderAncestorNotMadeMessage[] = "The data folder {} cannot be made: {}: {}";

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Where the making stopped: the folder of the chain that could not be made and the system's
// reason for it.
struct FolderNotMade {
  std::filesystem::path component;
  int error = 0;
};

// What the system says of a name that is there but is no folder: that it is not one, or why it
// cannot be looked at (a dangling link, a loop of links). mkdir answers "exists" for all of them,
// which tells the user nothing about what is wrong.
int reason_for_no_folder(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  return ENOTDIR;
}

std::optional<FolderNotMade> make_folders(const std::filesystem::path& folder) {
  if (folder.empty() || is_folder(folder)) return std::nullopt;
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto stopped = make_folders(parent)) return stopped;
  }
  if (::mkdir(folder.c_str(), kFolderMode) == 0) {
    // The umask may have taken bits away; the folder must still be usable by its owner alone.
    ::chmod(folder.c_str(), kFolderMode);
    return std::nullopt;
  }
  const int error = errno;
  if (error != EEXIST) return FolderNotMade{folder, error};
  // Another thread or process may have made it meanwhile.
  if (is_folder(folder)) return std::nullopt;
  return FolderNotMade{folder, reason_for_no_folder(folder)};
}

}  // namespace

Status create_private_folders(const std::filesystem::path& folder) {
  if (auto stopped = make_folders(folder)) return fail(os_error_text(stopped->error));
  return ok();
}

Status create_data_folder(const std::filesystem::path& folder) {
  const std::optional<FolderNotMade> stopped = make_folders(folder);
  if (!stopped) return ok();
  if (stopped->component == folder) {
    return fail(
        fmt::format(kDataFolderNotMadeMessage, folder.string(), os_error_text(stopped->error)));
  }
  return fail(fmt::format(kDataFolderAncestorNotMadeMessage, folder.string(),
                          stopped->component.string(), os_error_text(stopped->error)));
}

}  // namespace vo
