#pragma once
// Time as the program sees it: a monotonic clock for intervals and timeouts, the wall clock for
// timestamps, and sleeping. Logic takes a Clock instead of reading std::chrono itself, so tests
// can run it in virtual time. All functions may be called from any thread.

#include <chrono>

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
};

}  // namespace vo
