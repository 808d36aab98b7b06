/*
 * Forwards each time query and wait to the real clocks, keeping no state.
 */
#include "platform/system_clock.h"

#include <thread>

namespace vo {

Clock::SteadyTime SystemClock::steady_now() const {
  return std::chrono::steady_clock::now();
}

UtcTime SystemClock::wall_now() const {
  return utc_now();
}

void SystemClock::sleep_for(std::chrono::nanoseconds duration) const {
  std::this_thread::sleep_for(duration);
}

bool SystemClock::wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           std::chrono::nanoseconds duration,
                           const std::function<bool()>& done) const {
  // The predicate form absorbs spurious wakeups; false means the time ran out with `done` still
  // false.
  return wake.wait_for(lock, duration, done);
}

}  // namespace vo
