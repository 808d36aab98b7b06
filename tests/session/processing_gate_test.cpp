/*
 * Checks a gate that admits one permit holder at a time: queued threads enter in order of arrival,
 * contending threads do not overlap, and moving a permit keeps the gate held until the new owner
 * ends. The gate is freed by destroying the permit, so the tests steer it through permit
 * lifetimes.
 */
#include "session/processing_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vo {
namespace {

// Bounded wait for another thread to reach the gate.
bool wait_for_waiting(const ProcessingGate& gate, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (gate.waiting() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ProcessingGate, ServesWaitersInArrivalOrder) {
  ProcessingGate gate;
  auto first = std::make_unique<ProcessingGate::Permit>(gate.acquire());
  EXPECT_TRUE(gate.held());

  std::mutex served_lock;
  std::vector<int> served;
  std::vector<std::thread> takes;
  constexpr int kTakes = 6;
  for (int i = 0; i < kTakes; ++i) {
    takes.emplace_back([&, i] {
      // Locals die in reverse order, so the guard goes first and the gate opens only after this
      // push is finished.
      auto permit = gate.acquire();
      std::lock_guard guard(served_lock);
      served.push_back(i);
    });
    // The next take only starts once this one is queued, so arrival order is 0, 1, 2, ...
    ASSERT_TRUE(wait_for_waiting(gate, static_cast<std::size_t>(i + 1)));
  }
  EXPECT_TRUE(served.empty());
  first.reset();
  for (auto& take : takes) take.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(gate.held());
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(ProcessingGate, OnePermitAtATime) {
  ProcessingGate gate;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto permit = gate.acquire();
        const int now = ++inside;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends once this thread has stored now or
        // another has stored at least as much.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --inside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(most.load(), 1);
}

TEST(ProcessingGate, MovedPermitReleasesOnce) {
  ProcessingGate gate;
  {
    auto permit = gate.acquire();
    ProcessingGate::Permit moved = std::move(permit);
    EXPECT_TRUE(gate.held());
  }
  // The moved-from permit was destroyed here too.
  EXPECT_FALSE(gate.held());
  auto again = gate.acquire();
  EXPECT_TRUE(gate.held());
}

}  // namespace
}  // namespace vo
