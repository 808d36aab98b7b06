#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio service): a libpulse
// threaded mainloop with its context. libpulse objects may be touched only while `Lock` is held;
// callbacks run on the mainloop's thread with the lock already held. Every wait here is bounded
// and none holds the lock while it waits.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"

namespace vo::pulse {

// How long a request to the server may take before it counts as failed.
inline constexpr std::chrono::milliseconds kRequestTimeout{5000};

// A wake-up for a thread waiting on libpulse callbacks, without the mainloop lock.
class Signal {
 public:
  // The count of notifications so far; read it before checking the state you wait for.
  std::uint64_t generation();
  void notify();
  // Waits until a notification after `seen`; false at the deadline.
  bool wait_after(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

class Connection {
 public:
  // Connects and waits up to `timeout` for the context to be ready.
  static Result<std::shared_ptr<Connection>> open(const std::string& application_name,
                                                  std::chrono::milliseconds timeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  class Lock {
   public:
    explicit Lock(Connection& connection) : mainloop_(connection.mainloop_) {
      pa_threaded_mainloop_lock(mainloop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* mainloop_;
  };

  // Only with the lock held.
  pa_context* context() const { return context_; }
  std::string last_error() const;  // with the lock held
  // False once the server went away; takes the lock.
  bool usable();

 private:
  Connection() = default;

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  Signal state_changed_;
};

// Runs one libpulse request and waits for its callback. `issue` is called with the lock held and
// returns the operation (null when the request could not be made); the callbacks it registers
// call `Pending::finish` through the user data. On timeout the operation is cancelled, after which
// no callback can run.
struct Pending {
  Signal signal;
  bool finished = false;  // written by callbacks under the lock
  void finish() {
    finished = true;
    signal.notify();
  }
};

template <typename Issue>
Status run_request(Connection& connection, Pending& pending, Issue issue,
                   std::chrono::milliseconds timeout = kRequestTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pa_operation* operation = nullptr;
  {
    Connection::Lock lock(connection);
    operation = issue(connection.context());
    if (!operation) return fail(connection.last_error());
  }
  for (;;) {
    const std::uint64_t seen = pending.signal.generation();
    {
      Connection::Lock lock(connection);
      if (pending.finished || pa_operation_get_state(operation) != PA_OPERATION_RUNNING) {
        pa_operation_unref(operation);
        if (!pending.finished) return fail(connection.last_error());
        return ok();
      }
    }
    if (!pending.signal.wait_after(seen, deadline) &&
        std::chrono::steady_clock::now() >= deadline) {
      Connection::Lock lock(connection);
      if (pending.finished) {
        pa_operation_unref(operation);
        return ok();
      }
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
      return fail("Timeout");
    }
  }
}

}  // namespace vo::pulse
