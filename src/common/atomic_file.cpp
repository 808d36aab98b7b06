#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include "common/os_error.h"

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

std::string temporary_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".tmp-";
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

void remove_stale_temporaries(const std::filesystem::path& target) {
  const std::string prefix = temporary_prefix(target);
  std::error_code error;
  std::filesystem::directory_iterator entries(target.parent_path(), error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    const std::string_view suffix = std::string_view(name).substr(prefix.size());
    if (!std::all_of(suffix.begin(), suffix.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; })) {
      continue;
    }
    // Only files: never a folder or a link someone put there under that name.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(entry.symlink_status(ignored))) continue;
    std::filesystem::remove(entry.path(), ignored);
  }
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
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

}  // namespace vo
