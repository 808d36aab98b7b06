#pragma once
// Waiting, bounded, for what other threads or processes do: polls a condition until it holds.

#include <chrono>
#include <thread>

namespace vo::test {

// Polls `done` every `interval` until it holds or `limit` has passed (then asks once more);
// whether it held.
template <typename Condition>
bool eventually(Condition&& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(interval);
  }
  return done();
}

// How long ago `start` was, for the messages of bounded waits.
inline std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

}  // namespace vo::test
