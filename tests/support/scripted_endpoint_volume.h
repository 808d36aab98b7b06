#pragma once
// An EndpointVolume double: an output level and a microphone mute switch that tests set, failures
// they switch on, a log of every call, and hooks that run inside a call (after it has read or
// written the level) so a test can make something happen at that exact point.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/endpoint_volume.h"

namespace vo::test {

class ScriptedEndpointVolume : public EndpointVolume {
 public:
  explicit ScriptedEndpointVolume(float output_level = 1.0f) : level_(output_level) {}

  // --- scripting ---
  void set_level(float level) {
    std::lock_guard lock(mutex_);
    level_ = level;
  }
  void set_muted(bool muted) {
    std::lock_guard lock(mutex_);
    muted_ = muted;
  }
  void fail_reads(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    read_error_ = std::move(error);
  }
  void fail_writes(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    write_error_ = std::move(error);
  }
  void fail_mute(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    mute_error_ = std::move(error);
  }
  // Runs once, inside the next successful read, after the level was read.
  void after_next_read(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    after_read_ = std::move(hook);
  }
  // Runs once, inside the next successful write, after the level was written.
  void after_next_write(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    after_write_ = std::move(hook);
  }

  // --- observation ---
  float level() const {
    std::lock_guard lock(mutex_);
    return level_;
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Every level a write asked for, failed writes included, in order.
  std::vector<float> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  int mute_reads() const {
    std::lock_guard lock(mutex_);
    return mute_reads_;
  }
  // Reads, writes and mute reads together: zero means the endpoint was never touched.
  int calls() const {
    std::lock_guard lock(mutex_);
    return reads_ + static_cast<int>(writes_.size()) + mute_reads_;
  }

  // --- EndpointVolume ---
  Result<float> output_master_level() override {
    std::function<void()> hook;
    float level = 0.0f;
    {
      std::lock_guard lock(mutex_);
      ++reads_;
      if (read_error_) return fail(*read_error_);
      level = level_;
      hook = std::exchange(after_read_, nullptr);
    }
    if (hook) hook();
    return level;
  }

  Status set_output_master_level(float level) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      writes_.push_back(level);
      if (write_error_) return fail(*write_error_);
      level_ = level;
      hook = std::exchange(after_write_, nullptr);
    }
    if (hook) hook();
    return ok();
  }

  Result<bool> input_muted() override {
    std::lock_guard lock(mutex_);
    ++mute_reads_;
    if (mute_error_) return fail(*mute_error_);
    return muted_;
  }

 private:
  mutable std::mutex mutex_;
  float level_;
  bool muted_ = false;
  std::optional<std::string> read_error_;
  std::optional<std::string> write_error_;
  std::optional<std::string> mute_error_;
  std::function<void()> after_read_;
  std::function<void()> after_write_;
  int reads_ = 0;
  std::vector<float> writes_;
  int mute_reads_ = 0;
};

}  // namespace vo::test
