#include "platform/linux/xdg/gio_url_opener.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/os_error.h"
#include "common/threads.h"
#include "platform/linux/process/process_environment.h"

namespace vo {
namespace {

// Waits for the child to end, at most `limit`; its wait status, or nothing when it is still
// running.
std::optional<int> wait_for_child(pid_t pid, std::chrono::milliseconds limit) {
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    int polled = 0;
    do {
      polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
    } while (polled < 0 && errno == EINTR);
    ::close(pidfd);
    if (polled == 0) return std::nullopt;
  }
  // Without a pidfd (an old kernel) the wait is not bounded; gio returns at once anyway.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

}  // namespace

Status GioUrlOpener::open(std::string_view url) {
  std::string program = program_;
  std::string verb = "open";
  std::string address(url);
  char* argv[] = {program.data(), verb.data(), address.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // gio and the program it starts get no input and write nothing into our own output.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  std::vector<std::string> environment = child_environment();
  std::vector<char*> environment_entries = environment_block(environment);
  const int spawned =
      ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environment_entries.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return fail(fmt::format("could not run {}: {}", program_, os_error_text(spawned)));

  const std::optional<int> status = wait_for_child(pid, time_limit_);
  if (!status) {
    // Still running: reap it whenever it ends, so it leaves no zombie.
    (void)start_detached_thread("gio reaper", [pid] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    });
    return fail(fmt::format("{} open did not finish within {} ms", program_, time_limit_.count()));
  }
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return ok();
  if (WIFEXITED(*status)) {
    return fail(fmt::format("{} open ended with exit status {}", program_, WEXITSTATUS(*status)));
  }
  return fail(fmt::format("{} open was ended by signal {}", program_, WTERMSIG(*status)));
}

}  // namespace vo
