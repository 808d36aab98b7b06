#include "support/watched_program.h"

namespace vo::test {

std::filesystem::path built_program_path() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "velmora-ondrel";
}

std::vector<std::string> built_program_command(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                built_program_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

WatchedProgram::WatchedProgram(std::optional<ChildProcess> process) : process_(std::move(process)) {
  if (process_) reader_ = std::thread([this] { read_output(); });
}

WatchedProgram::~WatchedProgram() {
  if (process_) process_->stop();
  if (reader_.joinable()) reader_.join();
}

std::optional<std::size_t> WatchedProgram::wait_for_line(const std::string& text, std::size_t from,
                                                         std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  std::optional<std::size_t> found;
  changed_.wait_for(guard, limit, [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].find(text) != std::string::npos) {
        found = i;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

std::vector<std::string> WatchedProgram::lines() const {
  std::lock_guard guard(lock_);
  return lines_;
}

std::size_t WatchedProgram::line_count() const {
  std::lock_guard guard(lock_);
  return lines_.size();
}

std::string WatchedProgram::output() const {
  std::string all;
  for (const auto& line : lines()) all += line + "\n";
  return all;
}

std::optional<int> WatchedProgram::wait_for_exit(std::chrono::milliseconds limit) {
  if (!process_) return std::nullopt;
  const auto deadline = deadline_in(limit);
  const auto status = process_->wait(deadline);
  if (!status) return status;
  // The program's last lines may still be on their way to the reader, which a busy machine lets
  // run later: the output is whole only once the reader met its end. A program whose own children
  // keep the output open leaves it open until the deadline.
  std::unique_lock guard(lock_);
  changed_.wait_until(guard, deadline, [this] { return ended_; });
  return status;
}

void WatchedProgram::read_output() {
  for (;;) {
    auto line = process_->read_line(deadline_in(std::chrono::hours(1)));
    std::lock_guard guard(lock_);
    if (!line) {
      ended_ = true;
      changed_.notify_all();
      return;
    }
    lines_.push_back(std::move(*line));
    changed_.notify_all();
  }
}

}  // namespace vo::test
