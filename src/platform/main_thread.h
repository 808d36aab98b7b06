#pragma once
// The UI's main thread, where window, tray and event-loop work must run. Other threads hand it
// jobs; the jobs run one at a time on the main thread in the order they were posted, whichever
// thread posted them. `post` and `post_and_wait` may be called from any thread.

#include <chrono>
#include <functional>

namespace vo {

class MainThread {
 public:
  using Job = std::function<void()>;

  // How long `post_and_wait` waits by default: the main loop answers in microseconds, so a job
  // that has not run after this long means the loop has ended or hangs.
  static constexpr std::chrono::milliseconds kDefaultWaitLimit{5000};

  virtual ~MainThread() = default;

  // True on the main thread itself. Decided by thread id, never by asking the event loop (which
  // does not own its context before it starts running).
  virtual bool is_main_thread() const = 0;

  // Queues the job behind every job posted before it and returns at once, also when called on
  // the main thread. False when the event loop has ended: the job is dropped without running.
  virtual bool post(Job job) = 0;

  // Runs the job on the main thread and returns when it has run: inline when called on the main
  // thread (waiting on oneself would never end), else posted like `post` and waited for. False
  // when it could not be posted or had not run within `limit`; a job that was posted still runs
  // later in that case.
  bool post_and_wait(Job job, std::chrono::milliseconds limit = kDefaultWaitLimit);
};

}  // namespace vo
