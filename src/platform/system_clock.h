#pragma once
// The real clocks: std::chrono's steady and system clocks, and a real sleep.

#include "platform/clock.h"

namespace vo {

class SystemClock : public Clock {
 public:
  SteadyTime steady_now() const override;
  UtcTime wall_now() const override;
  void sleep_for(std::chrono::nanoseconds duration) const override;
  bool wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds duration,
                const std::function<bool()>& done) const override;
};

}  // namespace vo
