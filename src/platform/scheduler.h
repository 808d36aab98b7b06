#pragma once
// Delayed jobs: a job handed to `run_after` runs once, on a thread of the scheduler, when the delay
// has passed. Jobs due at the same moment run in the order they were handed over. A job must not
// block for long: later jobs wait behind it. `run_after` may be called from any thread, also from
// inside a job.

#include <chrono>
#include <functional>

namespace vo {

class Scheduler {
 public:
  using Job = std::function<void()>;

  virtual ~Scheduler() = default;
  virtual void run_after(std::chrono::milliseconds delay, Job job) = 0;
};

}  // namespace vo
