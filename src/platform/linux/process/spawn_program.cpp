/*
 * Starts a program with fork and execve and tells the caller whether the exec itself worked. The
 * parent first resolves the path, the arguments, the environment and the file limit, then forks;
 * the child only redirects its streams and executes. A close-on-exec pipe joins the two: an error
 * number arriving on it means a failed start, its end without data means the program is running.
 */
#include "platform/linux/process/spawn_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/linux/process/open_file_limit.h"
#include "platform/linux/process/process_environment.h"

namespace vo {

namespace {

constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// The regular-file test matters because access() with X_OK also succeeds on a directory that may
// be searched.
bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Where the program is, found the way execvp finds it; none when it is nowhere.
std::optional<std::string> find_program(const std::string& name,
                                        const std::vector<std::string>& environment) {
  if (name.empty()) return std::nullopt;
  // A name with a slash is not checked here; if it cannot be run, execve fails and its error comes
  // back through the pipe.
  if (name.find('/') != std::string::npos) return name;
  std::string_view search = kDefaultSearchPath;
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) search = std::string_view(entry).substr(5);
  }
  while (true) {
    const std::size_t colon = search.find(':');
    // An empty folder means the current one. With "/usr/bin::/bin" and "xdg-mime" the candidates
    // are "/usr/bin/xdg-mime", "./xdg-mime" and "/bin/xdg-mime".
    const std::string_view folder = search.substr(0, colon);
    const std::string candidate =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    search.remove_prefix(colon + 1);
  }
}

}  // namespace

std::expected<pid_t, int> spawn_program(const std::vector<std::string>& argv, SpawnOutput output) {
  if (argv.empty()) return std::unexpected(EINVAL);
  // Has to outlive the fork unchanged, because the block given to execve points into these
  // strings.
  std::vector<std::string> environment = child_environment();
  const std::optional<std::string> path = find_program(argv[0], environment);
  if (!path) return std::unexpected(ENOENT);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment_entries = environment_block(environment);
  // Everything the child needs is ready before the fork: after it, in a threaded process, the
  // child may only make plain system calls.
  std::optional<rlimit> limit;
  // Set only if this process raised its limit. Started at 1024 with a hard limit of 4096, it runs
  // at 4096 and the child gets 1024 soft, 4096 hard.
  if (const auto started = started_open_file_limit()) {
    rlimit current{};
    if (::getrlimit(RLIMIT_NOFILE, &current) == 0) limit = rlimit{*started, current.rlim_max};
  }
  // Tells the parent why the start failed; closed by a successful exec.
  int failure_pipe[2];
  // The flag is set atomically with the creation, so a program started by another thread cannot
  // inherit the write end and keep the read below waiting.
  if (::pipe2(failure_pipe, O_CLOEXEC) != 0) return std::unexpected(errno);

  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    ::close(failure_pipe[0]);
    ::close(failure_pipe[1]);
    return std::unexpected(error);
  }
  if (pid == 0) {
    ::close(failure_pipe[0]);
    if (limit) (void)::setrlimit(RLIMIT_NOFILE, &*limit);
    const int input = ::open("/dev/null", O_RDONLY);
    const int sink = ::open("/dev/null", O_WRONLY);
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    if (sink >= 0 && output.drop_output) ::dup2(sink, STDOUT_FILENO);
    if (sink >= 0 && output.drop_errors) ::dup2(sink, STDERR_FILENO);
    // A number of 2 or less means the open landed on a standard stream itself, and closing it
    // would take that stream away.
    if (input > STDERR_FILENO) ::close(input);
    if (sink > STDERR_FILENO) ::close(sink);
    ::execve(path->c_str(), args.data(), environment_entries.data());
    const int error = errno;
    (void)!::write(failure_pipe[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(failure_pipe[1]);
  // The read blocks until the child has either executed the program (0 bytes) or reported its
  // error (a whole int).
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(failure_pipe[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(failure_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    // The caller gets no process id for a failed start, so the child is reaped here or it would
    // stay a zombie.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error);
  }
  // From here on, waiting for the child is up to the caller.
  return pid;
}

}  // namespace vo
