#pragma once
// Virtual time that moves only when the test moves it: a sleeping thread blocks until the test
// has advanced the clock past its wake-up time, and delayed jobs run inside `advance` when they
// fall due. Serves as the Clock and the Scheduler of an application handle whose background
// threads (watches, pumps, reports) must not run ahead of the test.
//
// `close` ends virtual time: every sleep returns at once from then on, so threads still running
// after the test can finish; the fixture that owns the clock closes it when it ends.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/scheduler.h"

namespace vo::test {

class ManualClock : public Clock,
                    public Scheduler,
                    public std::enable_shared_from_this<ManualClock> {
 public:
  SteadyTime steady_now() const override {
    std::lock_guard guard(lock_);
    return SteadyTime(kSteadyOrigin + elapsed_);
  }
  UtcTime wall_now() const override {
    std::lock_guard guard(lock_);
    return UtcTime(kWallOrigin + std::chrono::duration_cast<UtcTime::duration>(elapsed_));
  }

  // Blocks until the clock has been advanced by `duration` (or closed). A safety limit of real
  // time keeps a forgotten sleeper from hanging the test run.
  void sleep_for(std::chrono::nanoseconds duration) const override {
    std::unique_lock guard(lock_);
    const auto wake_at = elapsed_ + duration;
    const auto sleeper = wake_times_.insert(wake_at);
    changed_.notify_all();
    changed_.wait_for(guard, kRealLimit, [&] { return closed_ || elapsed_ >= wake_at; });
    wake_times_.erase(sleeper);
    changed_.notify_all();
  }

  void run_after(std::chrono::milliseconds delay, Job job) override {
    std::lock_guard guard(lock_);
    jobs_.emplace(Key{elapsed_ + delay, next_order_++}, std::move(job));
  }

  // Moves time forward, running each delayed job when its moment comes (outside the lock) and
  // waking the sleepers that are due.
  void advance(std::chrono::nanoseconds duration) {
    std::unique_lock guard(lock_);
    const auto target = elapsed_ + duration;
    for (;;) {
      const auto first = jobs_.begin();
      if (first == jobs_.end() || first->first.first > target) break;
      elapsed_ = std::max(elapsed_, first->first.first);
      changed_.notify_all();
      Job job = std::move(first->second);
      jobs_.erase(first);
      guard.unlock();
      job();
      guard.lock();
    }
    elapsed_ = std::max(elapsed_, target);
    changed_.notify_all();
  }

  // Waits (real time, bounded) until at least `count` threads sleep on this clock towards a time
  // still to come: a thread woken by the last advance counts again once it has gone back to
  // sleep.
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] {
      return static_cast<std::size_t>(
                 std::distance(wake_times_.upper_bound(elapsed_), wake_times_.end())) >= count;
    });
  }

  std::chrono::nanoseconds elapsed() const {
    std::lock_guard guard(lock_);
    return elapsed_;
  }

  void close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    changed_.notify_all();
  }

  // Drops the jobs not yet due without running them (a job may own what owns this clock).
  void drop_pending_jobs() {
    std::map<Key, Job> dropped;
    std::lock_guard guard(lock_);
    dropped.swap(jobs_);
  }

  // The same time line for code that must not block on it (the microphone's start polls): reads
  // this clock, and sleeps a short while in real time without moving it.
  std::shared_ptr<const Clock> real_sleeping_view() {
    return std::make_shared<RealSleepingView>(shared_from_this());
  }

 private:
  using Key = std::pair<std::chrono::nanoseconds, std::uint64_t>;
  static constexpr std::chrono::hours kSteadyOrigin{24 * 365};
  // 2024-05-06T07:08:09+00:00.
  static constexpr std::chrono::seconds kWallOrigin{1714979289};
  static constexpr std::chrono::seconds kRealLimit{30};

  class RealSleepingView final : public Clock {
   public:
    explicit RealSleepingView(std::shared_ptr<const ManualClock> clock)
        : clock_(std::move(clock)) {}
    SteadyTime steady_now() const override { return clock_->steady_now(); }
    UtcTime wall_now() const override { return clock_->wall_now(); }
    void sleep_for(std::chrono::nanoseconds duration) const override {
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(duration, kRealSlice));
    }

   private:
    static constexpr std::chrono::milliseconds kRealSlice{1};
    std::shared_ptr<const ManualClock> clock_;
  };

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  mutable std::multiset<std::chrono::nanoseconds> wake_times_;
  std::chrono::nanoseconds elapsed_{0};
  bool closed_ = false;
  std::map<Key, Job> jobs_;
  std::uint64_t next_order_ = 0;
};

}  // namespace vo::test
