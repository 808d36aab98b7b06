#include "platform/linux/process/timer_thread.h"

#include <pthread.h>

namespace vo {

TimerThread::TimerThread() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "vo-timers");
    run();
  });
}

TimerThread::~TimerThread() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TimerThread::run_after(std::chrono::milliseconds delay, Job job) {
  const auto due = std::chrono::steady_clock::now() + delay;
  {
    std::lock_guard guard(lock_);
    jobs_.emplace(Key{due, next_order_++}, std::move(job));
  }
  changed_.notify_all();
}

void TimerThread::run() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (jobs_.empty()) {
      // Unbounded on purpose: the thread has nothing to do until a job or the stop arrives.
      changed_.wait(guard);
      continue;
    }
    const auto first = jobs_.begin();
    if (std::chrono::steady_clock::now() < first->first.first) {
      // Woken early by a new (possibly earlier) job or the stop; either way look again.
      changed_.wait_until(guard, first->first.first);
      continue;
    }
    Job job = std::move(first->second);
    jobs_.erase(first);
    guard.unlock();
    job();
    guard.lock();
  }
}

}  // namespace vo
