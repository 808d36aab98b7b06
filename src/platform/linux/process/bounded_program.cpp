#include "platform/linux/process/bounded_program.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/os_error.h"
#include "platform/linux/process/spawn_program.h"

namespace vo {

namespace {

int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<int> run_bounded_program(const std::vector<std::string>& argv,
                                std::chrono::milliseconds limit) {
  if (argv.empty()) return fail("No program to run");
  const auto spawned = spawn_program(argv, SpawnOutput{});
  if (!spawned && spawned.error() == ENOENT)
    return fail(fmt::format("{} is not installed", argv[0]));
  if (!spawned) return fail(fmt::format("{}: {}", argv[0], os_error_text(spawned.error())));
  const pid_t pid = *spawned;

  const Result<std::optional<int>> waited = wait_for_child(pid, limit);
  if (!waited) return fail(fmt::format("{}: {}", argv[0], waited.error()));
  if (!*waited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(fmt::format("{} did not finish within {} ms", argv[0], limit.count()));
  }
  return exit_status(**waited);
}

Result<std::optional<int>> wait_for_child(pid_t pid, std::chrono::milliseconds limit) {
  // A pidfd turns the child's end into something poll can wait for with a limit. Through
  // syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    if (ready == 0) return std::optional<int>();
  }
  // Without a pidfd (an old kernel) the wait has no limit; the helpers end by themselves.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  return std::optional<int>(status);
}

}  // namespace vo
