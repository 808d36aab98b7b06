#include "platform/linux/process/bounded_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/os_error.h"
#include "platform/linux/process/process_environment.h"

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
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  std::vector<std::string> environment = child_environment();
  std::vector<char*> environment_entries = environment_block(environment);
  const int spawned =
      posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment_entries.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == ENOENT) return fail(fmt::format("{} is not installed", argv[0]));
  if (spawned != 0) return fail(fmt::format("{}: {}", argv[0], os_error_text(spawned)));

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
