#pragma once
// What one named thread of this process has used so far, and the process's resident memory, as
// the kernel counts them: for tests that show a loop sleeps when it has nothing to do.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace vo::test {

struct ThreadUsage {
  std::chrono::nanoseconds cpu{0};
  // Times the thread went to sleep of its own accord: each one follows a wake-up.
  std::uint64_t sleeps = 0;
};

// The kernel's task folder of the first thread of this process named `name`; empty when none.
inline std::string thread_folder(std::string_view name) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(folder + "/comm");
    std::string thread_name;
    if (std::getline(comm, thread_name) && thread_name == name) {
      found = folder;
      break;
    }
  }
  ::closedir(tasks);
  return found;
}

// Reads a thread's usage through files opened once: it keeps working while the process has no
// descriptor left to open another.
class ThreadUsageReader {
 public:
  explicit ThreadUsageReader(const std::string& folder)
      : schedstat_(::open((folder + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC)),
        status_(::open((folder + "/status").c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ThreadUsageReader() {
    if (schedstat_ >= 0) ::close(schedstat_);
    if (status_ >= 0) ::close(status_);
  }
  ThreadUsageReader(const ThreadUsageReader&) = delete;
  ThreadUsageReader& operator=(const ThreadUsageReader&) = delete;

  std::optional<ThreadUsage> read() const {
    ThreadUsage usage;
    std::uint64_t cpu_ns = 0;
    if (!(std::istringstream(contents(schedstat_)) >> cpu_ns)) return std::nullopt;
    usage.cpu = std::chrono::nanoseconds(cpu_ns);
    std::istringstream status(contents(status_));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) {
        std::istringstream(line.substr(line.find(':') + 1)) >> usage.sleeps;
        return usage;
      }
    }
    return std::nullopt;
  }

 private:
  // The kernel writes these files anew at each read from their start.
  static std::string contents(int fd) {
    if (fd < 0) return {};
    char buffer[4096];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

  int schedstat_;
  int status_;
};

// The process's resident memory in bytes; 0 when it cannot be read.
inline std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      std::uint64_t kib = 0;
      std::istringstream(line.substr(line.find(':') + 1)) >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

}  // namespace vo::test
