#pragma once
// Virtual time for tests: one timeline that serves as the Clock (steady and wall time, sleeps)
// and as the Scheduler (delayed jobs). Time moves only when the test advances it or when code
// sleeps: a sleep advances the timeline by its duration at once (running the jobs that fall due)
// and then calls the sleep hook, through which a test scripts what happens between passes of a
// loop.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/scheduler.h"

namespace vo::test {

class FakeClock : public Clock, public Scheduler {
 public:
  // 2024-05-06T07:08:09+00:00, a whole second.
  static constexpr std::chrono::seconds kDefaultWallStart{1714979289};

  FakeClock() : wall_start_(kDefaultWallStart) {}

  SteadyTime steady_now() const override {
    std::lock_guard guard(lock_);
    return SteadyTime(elapsed_) + kSteadyOrigin;
  }

  UtcTime wall_now() const override {
    std::lock_guard guard(lock_);
    return wall_start_ + elapsed_;
  }

  void sleep_for(std::chrono::nanoseconds duration) const override {
    const_cast<FakeClock*>(this)->advance(duration);
    std::function<void()> hook;
    {
      std::lock_guard guard(lock_);
      ++sleeps_;
      hook = on_sleep_;
    }
    if (hook) hook();
  }

  void run_after(std::chrono::milliseconds delay, Job job) override {
    std::lock_guard guard(lock_);
    jobs_.emplace(Key{elapsed_ + delay, next_order_++}, std::move(job));
  }

  // Moves time forward, running each job when its moment comes (in due order, then in the order
  // they were handed over), outside the clock's lock.
  void advance(std::chrono::nanoseconds duration) {
    std::unique_lock guard(lock_);
    const auto target = elapsed_ + duration;
    for (;;) {
      const auto first = jobs_.begin();
      if (first == jobs_.end() || first->first.first > target) break;
      elapsed_ = std::max(elapsed_, first->first.first);
      Job job = std::move(first->second);
      jobs_.erase(first);
      guard.unlock();
      job();
      guard.lock();
    }
    elapsed_ = std::max(elapsed_, target);
  }

  // Where the wall clock stands when no time has passed.
  void set_wall_start(UtcTime start) {
    std::lock_guard guard(lock_);
    wall_start_ = start;
  }

  void set_on_sleep(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    on_sleep_ = std::move(hook);
  }

  std::chrono::nanoseconds elapsed() const {
    std::lock_guard guard(lock_);
    return elapsed_;
  }

  // Drops the jobs not yet due without running them (a job may own what owns this clock).
  void drop_pending_jobs() {
    std::map<Key, Job> dropped;
    {
      std::lock_guard guard(lock_);
      dropped.swap(jobs_);
    }
  }

  std::size_t pending_jobs() const {
    std::lock_guard guard(lock_);
    return jobs_.size();
  }

  std::uint64_t sleeps() const {
    std::lock_guard guard(lock_);
    return sleeps_;
  }

 private:
  using Key = std::pair<std::chrono::nanoseconds, std::uint64_t>;
  // Far from zero, so code that subtracts durations from "now" stays in range.
  static constexpr std::chrono::hours kSteadyOrigin{24 * 365};

  mutable std::mutex lock_;
  std::chrono::nanoseconds elapsed_{0};
  UtcTime wall_start_;
  std::map<Key, Job> jobs_;
  std::uint64_t next_order_ = 0;
  mutable std::uint64_t sleeps_ = 0;
  std::function<void()> on_sleep_;
};

}  // namespace vo::test
