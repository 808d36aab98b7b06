#pragma once
// MainThread on GLib's default main context (the one GTK's loop runs). The thread that constructs
// it is the main thread. Jobs wait in one queue of our own and are drained by an idle source in
// that order, so the order never depends on how GLib orders its sources.

#include <memory>
#include <thread>

#include "platform/main_thread.h"

namespace vo {

class GlibMainThread : public MainThread {
 public:
  // Must be called on the thread that runs (or will run) the default main context's loop.
  GlibMainThread();
  ~GlibMainThread() override;
  GlibMainThread(const GlibMainThread&) = delete;
  GlibMainThread& operator=(const GlibMainThread&) = delete;

  bool is_main_thread() const override;
  bool post(Job job) override;

  // For the shell once its loop has returned: later posts fail, jobs still queued are dropped.
  void close();

  struct Queue;

 private:
  std::thread::id main_thread_id_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace vo
