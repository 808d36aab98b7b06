#include "platform/main_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace vo {

namespace {

// Shared between the waiter and the posted job, so a job that runs after the waiter gave up
// still has somewhere to report to.
struct Completion {
  std::mutex lock;
  std::condition_variable done_changed;
  bool done = false;
};

}  // namespace

bool MainThread::post_and_wait(Job job, std::chrono::milliseconds limit) {
  if (is_main_thread()) {
    job();
    return true;
  }
  auto completion = std::make_shared<Completion>();
  const bool posted = post([job = std::move(job), completion] {
    job();
    std::lock_guard guard(completion->lock);
    completion->done = true;
    completion->done_changed.notify_all();
  });
  if (!posted) return false;
  std::unique_lock guard(completion->lock);
  // Bounded: a main loop that has ended or hangs must not hang the caller with it.
  return completion->done_changed.wait_for(guard, limit, [&] { return completion->done; });
}

}  // namespace vo
