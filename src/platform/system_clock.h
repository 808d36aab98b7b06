#pragma once
// The real clocks: std::chrono's steady and system clocks, and a real sleep.

#include "platform/clock.h"

namespace vo {

class SystemClock : public Clock {
 public:
  SteadyTime steady_now() const override;
  UtcTime wall_now() const override;
  void sleep_for(std::chrono::nanoseconds duration) const override;
};

}  // namespace vo
