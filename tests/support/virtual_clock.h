#pragma once
// A Clock in virtual time: sleeping advances the clock at once instead of waiting. Each sleep
// still lets real time pass (as long as the sleep, at most 5 ms) so that the threads a
// waiting loop polls for can make progress. An optional hook runs inside every sleep, after the
// clock has advanced, to let a test act at an exact point of a wait.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace vo::test {

class VirtualClock : public Clock {
 public:
  // Called with the 1-based number of the sleep and its duration.
  using SleepHook = std::function<void(int, std::chrono::nanoseconds)>;

  SteadyTime steady_now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  UtcTime wall_now() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    SleepHook hook;
    int number = 0;
    {
      std::lock_guard lock(mutex_);
      steady_ += duration;
      wall_ += duration;
      sleeps_.push_back(duration);
      number = static_cast<int>(sleeps_.size());
      hook = hook_;
    }
    if (hook) hook(number, duration);
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(duration, kRealSlice));
  }

  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    steady_ += duration;
    wall_ += duration;
  }
  void set_sleep_hook(SleepHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  std::chrono::nanoseconds total_slept() const {
    std::lock_guard lock(mutex_);
    std::chrono::nanoseconds total{0};
    for (auto d : sleeps_) total += d;
    return total;
  }

 private:
  static constexpr std::chrono::milliseconds kRealSlice{5};

  mutable std::mutex mutex_;
  mutable SteadyTime steady_{std::chrono::hours(1000)};
  mutable UtcTime wall_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5}};
  mutable std::vector<std::chrono::nanoseconds> sleeps_;
  SleepHook hook_;
};

}  // namespace vo::test
