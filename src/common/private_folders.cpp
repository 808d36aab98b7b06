#include "common/private_folders.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/os_error.h"

namespace vo {

namespace {

constexpr mode_t kFolderMode = 0700;

constexpr char kDataFolderNotMadeMessage[] = "The data folder {} cannot be made: {}";

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Status create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty() || is_folder(folder)) return ok();
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_private_folders(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), kFolderMode) == 0) {
    // The umask may have taken bits away; the folder must still be usable by its owner alone.
    ::chmod(folder.c_str(), kFolderMode);
    return ok();
  }
  const int error = errno;
  // Another thread or process may have made it meanwhile.
  if (error == EEXIST && is_folder(folder)) return ok();
  return fail(os_error_text(error));
}

Status create_data_folder(const std::filesystem::path& folder) {
  if (auto made = create_private_folders(folder); !made) {
    return fail(fmt::format(kDataFolderNotMadeMessage, folder.string(), made.error()));
  }
  return ok();
}

}  // namespace vo
