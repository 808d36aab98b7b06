#pragma once
// Time as the program sees it: a monotonic clock for intervals and timeouts, the wall clock for
// timestamps, and sleeping. Logic takes a Clock instead of reading std::chrono itself, so tests
// can run it in virtual time. All functions may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "common/time_text.h"

namespace vo {

class Clock {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  virtual SteadyTime steady_now() const = 0;
  virtual UtcTime wall_now() const = 0;
  // Blocks the calling thread for the duration (virtual time in tests).
  virtual void sleep_for(std::chrono::nanoseconds duration) const = 0;

  // Waits until `done()` or until the duration has passed, with `lock` (which guards what
  // `done` reads) held on entry and on return but not while waiting; returns `done()`. The real
  // clock wakes as soon as `wake` is notified. This default, for clocks in virtual time, checks,
  // sleeps the whole duration and checks again.
  virtual bool wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                        std::chrono::nanoseconds duration,
                        const std::function<bool()>& done) const {
    (void)wake;
    if (done()) return true;
    lock.unlock();
    sleep_for(duration);
    lock.lock();
    return done();
  }
};

}  // namespace vo
