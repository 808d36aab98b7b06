/*
 * Opens a libpulse context on its own mainloop thread, waits for it to become ready, and takes
 * both down again. State changes reach the opening thread through a Signal, whose counter records
 * notifications that arrive while nobody is waiting. The mainloop's lock is held only for each
 * look at the state, because its thread needs that lock to make progress.
 */
#include "platform/linux/audio/pulse_connection.h"

namespace vo::pulse {

std::uint64_t Signal::generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

void Signal::notify() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

bool Signal::wait_after(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Compares counts instead of waiting for a bare wake-up, so a notification sent after `seen` was
  // read but before this call still ends the wait.
  return changed_.wait_until(lock, deadline, [&] { return generation_ != seen; });
}

Result<std::shared_ptr<Connection>> Connection::open(const std::string& application_name,
                                                     std::chrono::milliseconds timeout) {
  // Owned from the start, so each early return below runs the destructor on whatever has been
  // created so far.
  std::shared_ptr<Connection> connection(new Connection());
  connection->mainloop_ = pa_threaded_mainloop_new();
  if (!connection->mainloop_) return fail("cannot create the audio mainloop");
  pa_threaded_mainloop_set_name(connection->mainloop_, "vo-pulse");
  connection->context_ =
      pa_context_new(pa_threaded_mainloop_get_api(connection->mainloop_), application_name.c_str());
  if (!connection->context_) return fail("cannot create the audio context");
  pa_context_set_state_callback(
      connection->context_, [](pa_context*, void* user) { static_cast<Signal*>(user)->notify(); },
      &connection->state_changed_);
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return fail(pa_strerror(pa_context_errno(connection->context_)));
  }
  if (pa_threaded_mainloop_start(connection->mainloop_) < 0) {
    return fail("cannot start the audio mainloop");
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::uint64_t seen = connection->state_changed_.generation();
    {
      Lock lock(*connection);
      const pa_context_state_t state = pa_context_get_state(connection->context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return fail(connection->last_error());
    }
    if (!connection->state_changed_.wait_after(seen, deadline) &&
        std::chrono::steady_clock::now() >= deadline) {
      return fail("Timeout");
    }
  }
  return connection;
}

// Stopping joins the mainloop's thread, after which the context can be used without the lock. The
// context goes before the mainloop whose API it uses. The last reference must not be dropped on
// that thread or with the lock held, since the stop could not complete.
Connection::~Connection() {
  if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

std::string Connection::last_error() const {
  return pa_strerror(pa_context_errno(context_));
}

bool Connection::usable() {
  Lock lock(*this);
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
}

}  // namespace vo::pulse
