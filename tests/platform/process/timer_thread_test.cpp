// The real Scheduler: due order, arrival order for equal due times, and a prompt shutdown.

#include "platform/linux/process/timer_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vo {
namespace {

using namespace std::chrono_literals;

struct RunLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> ran;

  void add(std::string name) {
    std::lock_guard guard(lock);
    ran.push_back(std::move(name));
    changed.notify_all();
  }
  bool wait_for_count(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 5s, [&] { return ran.size() >= count; });
  }
};

TEST(TimerThread, RunsJobsByDueTimeThenByArrival) {
  RunLog log;
  TimerThread timers;
  timers.run_after(30ms, [&] { log.add("30"); });
  timers.run_after(10ms, [&] { log.add("10a"); });
  timers.run_after(20ms, [&] { log.add("20"); });
  timers.run_after(10ms, [&] { log.add("10b"); });
  timers.run_after(0ms, [&] {
    log.add("0");
    // A job may schedule another.
    timers.run_after(0ms, [&] { log.add("from a job"); });
  });
  ASSERT_TRUE(log.wait_for_count(6));
  std::lock_guard guard(log.lock);
  EXPECT_EQ(log.ran[0], "0");
  // The job scheduled from inside a job comes after it; where exactly depends on how late the
  // first one ran, so it is left out of the fixed order.
  std::vector<std::string> fixed;
  for (const auto& name : log.ran) {
    if (name != "from a job") fixed.push_back(name);
  }
  EXPECT_EQ(fixed, (std::vector<std::string>{"0", "10a", "10b", "20", "30"}));
}

TEST(TimerThread, DestroyingDropsJobsNotYetDueWithoutWaitingForThem) {
  bool ran = false;
  const auto start = std::chrono::steady_clock::now();
  {
    TimerThread timers;
    timers.run_after(std::chrono::hours(1), [&] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace vo
