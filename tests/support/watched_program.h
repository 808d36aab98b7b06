#pragma once
// A program a test started, its output (standard output and error together when the command line
// joins them) read line by line on a thread of its own, so a test can wait for a line while the
// program runs. Every wait is bounded; the destructor ends the program.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace vo::test {

// The program binary built beside the test binary.
std::filesystem::path built_program_path();

// The command line that runs the built program with `args`, its standard error joined to its
// standard output.
std::vector<std::string> built_program_command(const std::vector<std::string>& args = {});

class WatchedProgram {
 public:
  explicit WatchedProgram(std::optional<ChildProcess> process);
  WatchedProgram(const WatchedProgram&) = delete;
  WatchedProgram& operator=(const WatchedProgram&) = delete;
  ~WatchedProgram();

  bool started() const { return process_.has_value(); }
  pid_t pid() const { return process_->pid(); }

  // Waits for an output line holding `text` at or after line number `from`; its number. None
  // when the limit passes or the output ends first.
  std::optional<std::size_t> wait_for_line(
      const std::string& text, std::size_t from = 0,
      std::chrono::milliseconds limit = std::chrono::seconds(30));

  std::vector<std::string> lines() const;
  std::size_t line_count() const;
  // Every line so far, each ended by a line feed.
  std::string output() const;

  // The exit status once the program ended and its output was read to the end (or, when programs
  // it started keep the output open, the limit passed); none when the limit passes before the
  // program ends.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

 private:
  void read_output();

  std::optional<ChildProcess> process_;
  std::thread reader_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

}  // namespace vo::test
