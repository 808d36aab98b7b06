#pragma once
// A MainThread double: the thread that constructs it is the main thread; posted jobs wait in a
// queue until that thread drains it with `run_pending` or `run_until`.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/main_thread.h"

namespace vo::test {

class FakeMainThread : public MainThread {
 public:
  FakeMainThread() : main_id_(std::this_thread::get_id()) {}

  bool is_main_thread() const override { return std::this_thread::get_id() == main_id_; }

  bool post(Job job) override {
    {
      std::lock_guard guard(lock_);
      if (closed_) return false;
      jobs_.push_back(std::move(job));
      ++posted_;
    }
    posted_changed_.notify_all();
    return true;
  }

  // Runs queued jobs, also those they post, until the queue is empty; returns how many ran.
  std::size_t run_pending() {
    std::size_t ran = 0;
    while (run_one()) ++ran;
    return ran;
  }

  // Runs jobs as they are posted until `done` holds or `limit` passed; returns whether `done`
  // held. `done` is looked at after every batch of jobs and at least every millisecond, since
  // other threads may make it true without posting anything.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      run_pending();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::unique_lock guard(lock_);
      posted_changed_.wait_for(guard, std::chrono::milliseconds(1), [&] { return !jobs_.empty(); });
    }
  }

  std::size_t pending() const {
    std::lock_guard guard(lock_);
    return jobs_.size();
  }

  std::size_t posted() const {
    std::lock_guard guard(lock_);
    return posted_;
  }

  // As after the event loop has ended: later posts fail, queued jobs are dropped.
  void close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    jobs_.clear();
  }

 private:
  bool run_one() {
    Job job;
    {
      std::lock_guard guard(lock_);
      if (jobs_.empty()) return false;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    return true;
  }

  std::thread::id main_id_;
  mutable std::mutex lock_;
  std::condition_variable posted_changed_;
  std::deque<Job> jobs_;
  std::size_t posted_ = 0;
  bool closed_ = false;
};

}  // namespace vo::test
