#pragma once
// The built program, started by a test on the test desktop with a data folder of its own and the
// fake transcription service as its OpenAI address. Its output (standard output and error
// together) is read on a thread of its own, so a test can wait for a line while the program
// runs; every wait is bounded.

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

class RunningProgram {
 public:
  // `extra_env`: "NAME=value" each, after the test's own.
  RunningProgram(const std::filesystem::path& data_folder, const std::string& openai_base_url,
                 std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env{
        "VELMORA_ONDREL_DATA_DIR=" + data_folder.string(),
        "VELMORA_ONDREL_OPENAI_BASE_URL=" + openai_base_url,
        "OPENAI_API_KEY=sk-end-to-end",
        "GDK_BACKEND=x11",
        "VELMORA_ONDREL_TRACE_EVENTS=1",
    };
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto started =
        ChildProcess::start({"/bin/sh", "-c", "exec \"$0\" 2>&1", program_path().string()}, env);
    if (!started) return;
    process_.emplace(std::move(*started));
    reader_ = std::thread([this] { read_output(); });
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    if (process_) process_->stop();
    if (reader_.joinable()) reader_.join();
  }

  bool started() const { return process_.has_value(); }

  // Waits for an output line holding `text` that came after line number `from`; its number.
  std::optional<std::size_t> wait_for_line(
      const std::string& text, std::size_t from = 0,
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    changed_.wait_for(lock, timeout, [&] {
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

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t line_count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::string output() const {
    std::string all;
    for (const auto& line : lines()) all += line + "\n";
    return all;
  }

  // The traced events of `name` after line `from` (to every window or to one), their payloads
  // in order.
  std::vector<std::string> events(const std::string& name, std::size_t from = 0) const {
    const std::string to_all = "event " + name + " ";
    const std::string to_one = " " + name + " ";
    std::vector<std::string> payloads;
    auto all = lines();
    for (std::size_t i = from; i < all.size(); ++i) {
      const std::string& line = all[i];
      if (line.starts_with(to_all)) {
        payloads.push_back(line.substr(to_all.size()));
      } else if (line.starts_with("event-to ")) {
        const auto at = line.find(to_one);
        if (at != std::string::npos) payloads.push_back(line.substr(at + to_one.size()));
      }
    }
    return payloads;
  }

  // Ends the program the way a signal would, waits for it; its exit status.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    if (!process_) return std::nullopt;
    return process_->wait(std::chrono::steady_clock::now() + timeout);
  }

  static std::filesystem::path program_path() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "velmora-ondrel";
  }

 private:
  void read_output() {
    for (;;) {
      auto line = process_->read_line(std::chrono::steady_clock::now() + std::chrono::hours(1));
      std::lock_guard lock(mutex_);
      if (!line) {
        ended_ = true;
        changed_.notify_all();
        return;
      }
      lines_.push_back(std::move(*line));
      changed_.notify_all();
    }
  }

  std::optional<ChildProcess> process_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

}  // namespace vo::test
