#include "platform/linux/gtk/glib_main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

namespace vo {

struct GlibMainThread::Queue {
  std::mutex lock;
  std::deque<Job> jobs;
  bool drain_scheduled = false;
  bool closed = false;
  // The idle sources that name this queue keep it alive. The source's data is the queue itself,
  // so the main thread touches nothing of the posting thread's before it takes `lock`.
  int sources = 0;
  std::shared_ptr<Queue> kept_alive;
};

namespace {

using Queue = GlibMainThread::Queue;

// Jobs run per dispatch of the idle source before the loop gets to handle input and redraws.
constexpr int kJobsPerDispatch = 64;

gboolean drain_jobs(gpointer data) {
  auto& queue = *static_cast<Queue*>(data);
  for (int ran = 0; ran < kJobsPerDispatch; ++ran) {
    MainThread::Job job;
    {
      std::lock_guard guard(queue.lock);
      if (queue.jobs.empty()) {
        queue.drain_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    job();
  }
  return G_SOURCE_CONTINUE;
}

// The idle source is gone; the last one lets go of the queue (after its lock is released).
void release_queue(gpointer data) {
  auto& queue = *static_cast<Queue*>(data);
  std::shared_ptr<Queue> last;
  std::lock_guard guard(queue.lock);
  if (--queue.sources == 0) last = std::move(queue.kept_alive);
}

}  // namespace

GlibMainThread::GlibMainThread()
    : main_thread_id_(std::this_thread::get_id()), queue_(std::make_shared<Queue>()) {}

GlibMainThread::~GlibMainThread() {
  close();
}

bool GlibMainThread::is_main_thread() const {
  return std::this_thread::get_id() == main_thread_id_;
}

bool GlibMainThread::post(Job job) {
  bool schedule = false;
  {
    std::lock_guard guard(queue_->lock);
    if (queue_->closed) return false;
    queue_->jobs.push_back(std::move(job));
    schedule = !queue_->drain_scheduled;
    queue_->drain_scheduled = true;
    if (schedule && queue_->sources++ == 0) queue_->kept_alive = queue_;
  }
  // g_idle_add_full and not g_main_context_invoke: the latter runs the job right here, on the
  // posting thread, whenever no loop owns the context (before the loop starts, after it ends).
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain_jobs, queue_.get(), release_queue);
  return true;
}

void GlibMainThread::close() {
  std::deque<Job> dropped;
  {
    std::lock_guard guard(queue_->lock);
    queue_->closed = true;
    dropped.swap(queue_->jobs);
  }
  // The dropped jobs are destroyed here, outside the lock, in case they own something that posts.
}

}  // namespace vo
