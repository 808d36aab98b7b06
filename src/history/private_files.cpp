/*
 * Creates, writes, tests and removes single files, mostly by direct system calls, which allow the
 * mode to be set at creation and symbolic links to be left unfollowed.
 */
#include "history/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/atomic_file.h"
#include "common/os_error.h"

namespace vo {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr auto kFilePerms =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

}  // namespace

// O_EXCL makes the test and the creation one step, so of two concurrent callers one creates the
// file and the other gets EEXIST, which counts as success.
Status create_private_file_if_missing(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd < 0) return errno == EEXIST ? ok() : fail(os_error_text(errno));
  ::close(fd);
  return ok();
}

Status write_private_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Each recording is written once; the retention sweep removes what a killed write left.
  return replace_file_atomically(file, text, kFilePerms, {},
                                 LeftoverTemporaries::swept_by_folder_owner);
}

bool is_regular_file_no_follow(const std::filesystem::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FolderProbe::~FolderProbe() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool FolderProbe::is_regular_file(const std::string& name) {
  if (!opened_) {
    // Set before the open, so a failure is remembered too: later questions answer false without
    // another attempt.
    opened_ = true;
    // O_PATH is enough for lookups relative to the folder and needs no read permission on it.
    folder_fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folder_fd_ < 0) return false;
  struct stat info {};
  return ::fstatat(folder_fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

void remove_file_quietly(const std::filesystem::path& file) {
  // unlink never removes a folder, unlike std::filesystem::remove.
  ::unlink(file.c_str());
}

}  // namespace vo
