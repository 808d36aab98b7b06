#pragma once
// A program run by a test: its standard input and output are pipes of the test, its standard
// error goes where the test's goes. Every read waits at most until the deadline it is given, and
// the destructor ends the program (SIGTERM, then SIGKILL) if it is still running, so a test
// never hangs on a child.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo::test {

class ChildProcess {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Starts `argv[0]` (looked up in PATH) with the test's environment plus `extra_env`
  // ("NAME=value" each); its standard error is dropped when `quiet`. None when it cannot be
  // started.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& extra_env = {},
                                           bool quiet = false);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  // Writes everything to the program's input; false when the pipe is closed.
  bool write(std::string_view bytes);
  void close_input();

  // The next line of output without its line feed, or none at the deadline or at the end.
  std::optional<std::string> read_line(Deadline deadline);
  // All output until the program closes it; none when the deadline comes first.
  std::optional<std::string> read_all(Deadline deadline);

  // The exit status once the program ended (128 + signal for a signal), none at the deadline.
  std::optional<int> wait(Deadline deadline);
  // Ends the program and waits for it (bounded).
  void stop();

  pid_t pid() const { return pid_; }

 private:
  ChildProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
  // Reads what is there into buffer_; false at the end of output or at the deadline.
  bool fill(Deadline deadline);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

// Runs a program to its end with `input` on its standard input; its exit status and output, or
// none when it could not be started or did not end within `limit` (it is then killed).
struct CommandResult {
  int status = -1;
  std::string output;
};
std::optional<CommandResult> run_program(
    const std::vector<std::string>& argv, std::string_view input = {},
    std::chrono::milliseconds limit = std::chrono::seconds(10));

// True when the program is found in PATH.
bool program_available(std::string_view name);

inline ChildProcess::Deadline deadline_in(std::chrono::milliseconds limit) {
  return std::chrono::steady_clock::now() + limit;
}

}  // namespace vo::test
