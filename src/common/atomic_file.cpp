#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/os_error.h"
#include "common/unicode.h"

namespace vo {

namespace {

Status write_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok();
}

Status sync_file(int fd) {
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  return ok();
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return ok();
}

// Makes the rename itself durable. A failure here is not reported: the file is already
// replaced, only its survival of a power loss in the next moments is less certain.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6;  // mkostemp's XXXXXX

std::string temporary_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + std::string(kTemporaryMark);
}

// The writers of one target in this process.
struct TargetWriters {
  std::mutex lock;  // held for a whole replacement, never across anything but its file work
  bool leftovers_removed = false;
};

std::shared_ptr<TargetWriters> writers_of(const std::filesystem::path& target) {
  static std::mutex registry_lock;
  // Never destroyed: a detached thread may still write while the process ends. One entry per
  // target the process writes, a handful in all.
  static auto* registry = new std::map<std::string, std::shared_ptr<TargetWriters>>();
  std::lock_guard guard(registry_lock);
  std::shared_ptr<TargetWriters>& writers = (*registry)[target.lexically_normal().string()];
  if (!writers) writers = std::make_shared<TargetWriters>();
  return writers;
}

// Removes the temporaries of `target` in its folder. The caller holds the target's lock, so no
// writer of this process is using one of them.
void remove_leftovers(const std::filesystem::path& target) {
  const std::string target_name = target.filename().string();
  const std::filesystem::path folder = target.parent_path();
  std::error_code error;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (stale_temporary_target(name) != target_name) continue;
    // Only files: never a folder or a link someone put there under that name.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(entry.symlink_status(ignored))) continue;
    ::unlink(entry.path().c_str());
  }
}

// The temporary file: open, and removed again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    std::filesystem::path pattern = target.parent_path() / (temporary_prefix(target) + "XXXXXX");
    std::string name = pattern.string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    path_ = name;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool is_open() const { return fd_ >= 0; }
  int error() const { return error_; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  Status close() {
    if (fd_ < 0) return ok();
    int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) return fail(os_error_text(errno));
    return ok();
  }
  // The file now has another name; nothing to remove.
  void release() { path_.clear(); }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::filesystem::path path_;
};

}  // namespace

std::optional<std::string_view> stale_temporary_target(std::string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kTemporaryLetters;
  if (name.size() < 1 + 1 + tail || !name.starts_with('.')) return std::nullopt;
  const std::string_view letters = name.substr(name.size() - kTemporaryLetters);
  if (!std::all_of(letters.begin(), letters.end(), is_ascii_alphanumeric)) return std::nullopt;
  if (name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) {
    return std::nullopt;
  }
  return name.substr(1, name.size() - 1 - tail);
}

void remove_stale_temporaries(const std::filesystem::path& target) {
  const std::shared_ptr<TargetWriters> writers = writers_of(target);
  std::lock_guard lock(writers->lock);
  remove_leftovers(target);
  writers->leftovers_removed = true;
}

namespace {

Status replace_now(const std::filesystem::path& target, std::string_view bytes,
                   std::filesystem::perms mode, const FileReplaceSteps& steps) {
  TemporaryFile temporary(target);
  if (!temporary.is_open()) return fail(os_error_text(temporary.error()));
  if (::fchmod(temporary.fd(), static_cast<mode_t>(mode)) != 0) {
    return fail(os_error_text(errno));
  }

  const Status written = steps.write_all ? steps.write_all(temporary.fd(), bytes)
                                         : write_all_bytes(temporary.fd(), bytes);
  if (!written) return written;
  const Status synced = steps.sync ? steps.sync(temporary.fd()) : sync_file(temporary.fd());
  if (!synced) return synced;
  if (Status closed = temporary.close(); !closed) return closed;

  const Status renamed =
      steps.rename ? steps.rename(temporary.path(), target) : rename_file(temporary.path(), target);
  if (!renamed) return renamed;
  temporary.release();
  const std::filesystem::path folder = target.parent_path();
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return ok();
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               std::filesystem::perms mode, const FileReplaceSteps& steps,
                               LeftoverTemporaries leftovers) {
  if (leftovers == LeftoverTemporaries::swept_by_folder_owner) {
    return replace_now(target, bytes, mode, steps);
  }
  const std::shared_ptr<TargetWriters> writers = writers_of(target);
  std::lock_guard lock(writers->lock);
  // Before this replacement makes a temporary of its own.
  if (!writers->leftovers_removed) {
    remove_leftovers(target);
    writers->leftovers_removed = true;
  }
  const Status replaced = replace_now(target, bytes, mode, steps);
  // The failed replacement's own temporary is gone by now; a kill may have left others.
  if (!replaced) remove_leftovers(target);
  return replaced;
}

}  // namespace vo
