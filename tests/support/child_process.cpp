/*
 * Spawns a program with pipes on its input and output and gives tests bounded ways to talk to it.
 * ChildProcess::start builds the pipes and the environment; after that, reads go through fill into
 * buffer_, from which read_line and read_all take their results. A descriptor or pid of -1 means
 * there is nothing to close or signal, which is what keeps moved-from objects and repeated closes
 * harmless. run_program puts these pieces together for a complete run with input, output and exit
 * status.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace vo::test {

namespace {

using namespace std::chrono_literals;

// Rounds up, so 0.3 ms left gives 1 and poll still waits instead of returning at once. A passed
// deadline gives 0, since a negative timeout would make poll wait forever.
int milliseconds_until(ChildProcess::Deadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// An exit with 3 gives 3, and death by SIGKILL (9) gives 137, as shells report it.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& extra_env,
                                                bool quiet) {
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps the test's pipe ends out of the program, which would otherwise hold the
  // write end of its own input and never see it end. The dup2 copies below do not inherit the
  // flag.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> env_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) env_texts.emplace_back(*entry);
  for (const std::string& extra : extra_env) {
    // The name keeps its equals sign, so "PATH=x" replaces "PATH=..." but leaves "PATHEXT=..."
    // alone.
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env_texts, [&](const std::string& e) { return e.starts_with(name); });
    env_texts.push_back(extra);
  }
  // These pointers refer into env_texts, which must not change from here until the spawn.
  std::vector<char*> env;
  for (std::string& text : env_texts) env.push_back(text.data());
  env.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers;
  for (std::string& arg : args) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env.data());
  // The program has its own copies by now. If the test kept the write end of the output pipe,
  // reading would never reach the end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (spawned != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return std::nullopt;
  }
  // A child that stops reading must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  return ChildProcess(pid, to_child[1], from_child[0]);
}

// The source is left with -1 everywhere, so its destructor neither signals the program nor closes
// the pipes.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      buffer_(std::move(other.buffer_)),
      status_(other.status_) {}

ChildProcess::~ChildProcess() {
  stop();
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

// A pipe may accept only part of the bytes, so this loops over the rest. It has no deadline and
// blocks while the pipe is full.
bool ChildProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (input_ < 0) return false;
    const ssize_t written = ::write(input_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void ChildProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// A closed pipe also wakes poll; read then returns 0 and output_ becomes -1. That is how read_all
// tells the end of output from a deadline, as both return false.
bool ChildProcess::fill(Deadline deadline) {
  if (output_ < 0) return false;
  pollfd fd{output_, POLLIN, 0};
  const int ready = ::poll(&fd, 1, milliseconds_until(deadline));
  if (ready <= 0) return false;
  char chunk[65536];
  const ssize_t got = ::read(output_, chunk, sizeof chunk);
  if (got <= 0) {
    ::close(output_);
    output_ = -1;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

// Looks in buffer_ before reading: "ab\ncd" yields "ab" and keeps "cd" for the next call. A last
// line without a line feed is not returned here but stays available to read_all.
std::optional<std::string> ChildProcess::read_line(Deadline deadline) {
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

std::optional<std::string> ChildProcess::read_all(Deadline deadline) {
  while (output_ >= 0) {
    if (!fill(deadline) && output_ >= 0) return std::nullopt;
  }
  return std::exchange(buffer_, {});
}

// The status is kept because waitpid reports an ended child only once. The deadline is checked
// after waitpid, so even an expired one picks up a program that has already ended.
std::optional<int> ChildProcess::wait(Deadline deadline) {
  if (status_) return status_;
  if (pid_ < 0) return std::nullopt;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = decode_status(raw);
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void ChildProcess::stop() {
  // Once the program has been reaped, its pid may belong to another process and must not be
  // signalled.
  if (pid_ < 0 || status_) return;
  ::kill(pid_, SIGTERM);
  if (wait(deadline_in(3s))) return;
  ::kill(pid_, SIGKILL);
  wait(deadline_in(3s));
}

std::optional<CommandResult> run_program(const std::vector<std::string>& argv,
                                         std::string_view input, std::chrono::milliseconds limit) {
  const auto deadline = deadline_in(limit);
  auto child = ChildProcess::start(argv);
  if (!child) return std::nullopt;
  // The input goes in from a second thread while this one reads, so neither pipe can fill up
  // and stall the program.
  std::thread feeder([&] {
    child->write(input);
    // Programs that read to the end of their input, such as cat, finish only after this close.
    child->close_input();
  });
  auto output = child->read_all(deadline);
  // Ending the program first also frees a feeder stuck on a full pipe.
  if (!output) child->stop();
  feeder.join();
  if (!output) return std::nullopt;
  // Closing the output does not mean the program has exited, so what is left of the same limit is
  // spent here. On failure the destructor of child ends it.
  auto status = child->wait(deadline);
  if (!status) return std::nullopt;
  return CommandResult{*status, std::move(*output)};
}

bool program_available(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view folders(path);
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    // Without a colon the length is npos, so substr takes the whole last folder.
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(0, colon)) / std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace vo::test
