#include "platform/linux/instance/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/os_error.h"

namespace vo {

namespace {

using std::chrono::milliseconds;

// Where the data folder cannot be watched (no inotify instance left), it is looked at this often.
constexpr milliseconds kCheckInterval{1000};
// What in the folder may have taken the lock file away or emptied it. The instance's own writes
// keep their descriptor open, so they wake nothing.
constexpr std::uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;

constexpr char kNotPutBackMessage[] =
    "Velmora Ondrel single instance: the lock file {} was removed and cannot be made again: {}; "
    "a launch from another runtime folder cannot reach this instance";

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes or tests the lock without waiting; the error number of a failure, 0 when taken.
int try_flock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

Result<FolderLock> take_folder_lock(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("{}: {}", folder.string(), os_error_text(errno)));
  const int error = try_flock(fd);
  if (error == 0) return FolderLock{.fd = fd};
  ::close(fd);
  if (error == EWOULDBLOCK) return FolderLock{.held_elsewhere = true};
  // A file system that cannot lock folders (some network ones): the lock file alone decides.
  return FolderLock{};
}

bool folder_locked_elsewhere(const std::filesystem::path& folder) {
  // A folder that cannot be opened (not there yet, not a folder) is held by nobody; the launch
  // that would make it finds out why it cannot.
  auto lock = take_folder_lock(folder);
  if (!lock) return false;
  if (lock->fd >= 0) ::close(lock->fd);
  return lock->held_elsewhere;
}

void record_socket(int lock_fd, const std::filesystem::path& socket) {
  const std::string line = socket.string() + "\n";
  if (::pwrite(lock_fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
    (void)::ftruncate(lock_fd, static_cast<off_t>(line.size()));
  }
}

std::optional<std::filesystem::path> recorded_socket(int lock_fd) {
  char buffer[4096];
  const ssize_t got = ::pread(lock_fd, buffer, sizeof buffer, 0);
  if (got <= 0) return std::nullopt;
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  const auto end = text.find('\n');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  return std::filesystem::path(std::string(text.substr(0, end)));
}

DataLockKeeper::DataLockKeeper(std::filesystem::path lock_file, std::filesystem::path socket,
                               int locked_fd)
    : lock_file_(std::move(lock_file)), socket_(std::move(socket)), locked_fd_(locked_fd) {
  watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ >= 0 &&
      ::inotify_add_watch(watch_fd_, lock_file_.parent_path().c_str(), kWatchedChanges) < 0) {
    ::close(std::exchange(watch_fd_, -1));
  }
}

DataLockKeeper::~DataLockKeeper() {
  if (watch_fd_ >= 0) ::close(watch_fd_);
  if (locked_fd_ >= 0) ::close(locked_fd_);
}

std::optional<milliseconds> DataLockKeeper::check_interval() const {
  if (watch_fd_ >= 0) return std::nullopt;
  return kCheckInterval;
}

void DataLockKeeper::changed() {
  if (watch_fd_ >= 0) {
    // The events only wake the check; which file they name does not matter.
    alignas(inotify_event) char events[4096];
    while (::read(watch_fd_, events, sizeof events) > 0) {
    }
  }
  if (!file_is_ours()) put_back();
}

bool DataLockKeeper::file_is_ours() const {
  struct stat by_name {};
  struct stat held {};
  return ::lstat(lock_file_.c_str(), &by_name) == 0 && ::fstat(locked_fd_, &held) == 0 &&
         same_file(by_name, held) && recorded_socket(locked_fd_) == socket_;
}

void DataLockKeeper::put_back() {
  int fd = ::open(lock_file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0 && locked_fd_ >= 0) {
    struct stat opened {};
    struct stat held {};
    // Still this instance's file, only emptied or rewritten: name the socket again.
    if (::fstat(fd, &opened) == 0 && ::fstat(locked_fd_, &held) == 0 && same_file(opened, held)) {
      ::close(fd);
      record_socket(locked_fd_, socket_);
      return;
    }
  }
  if (fd >= 0) {
    error = try_flock(fd);
    // Held elsewhere (EWOULDBLOCK): a process that made the file anew holds it; it is not taken
    // from it.
    if (error != 0) ::close(std::exchange(fd, -1));
  }
  if (fd < 0) {
    if (!std::exchange(told_of_failure_, true)) {
      log_error(kNotPutBackMessage, lock_file_.string(), os_error_text(error));
    }
    return;
  }
  record_socket(fd, socket_);
  if (locked_fd_ >= 0) ::close(locked_fd_);
  locked_fd_ = fd;
  told_of_failure_ = false;
}

}  // namespace vo
