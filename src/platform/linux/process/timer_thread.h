#pragma once
// The real Scheduler: one named thread ("vo-timers") that sleeps until the earliest job is due on
// the steady clock and runs it. Jobs run one at a time; jobs due at the same moment keep the
// order in which they were handed over. Destroying the scheduler drops the jobs not yet due and
// waits for a running job to end.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/scheduler.h"

namespace vo {

class TimerThread : public Scheduler {
 public:
  TimerThread();
  ~TimerThread() override;
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  void run_after(std::chrono::milliseconds delay, Job job) override;

 private:
  using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<Key, Job> jobs_;  // by due time, then by order of arrival
  std::uint64_t next_order_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vo
