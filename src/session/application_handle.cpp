/*
 * Gives all copies of a handle one shared Context, so a tray set through one copy is seen by the
 * others. The state and the services are stored once, in the constructor, and read afterwards
 * without a lock. Only the tray is replaced later, so it has a mutex. Services are dereferenced
 * without a null check, hence each must be supplied.
 */
#include "session/application_handle.h"

#include <mutex>
#include <utility>

namespace vo {

struct ApplicationHandle::Context {
  std::shared_ptr<AppState> state;
  AppServices services;
  ProcessFlags flags;
  mutable std::mutex tray_lock;
  std::shared_ptr<Tray> tray;
};

ApplicationHandle::ApplicationHandle(std::shared_ptr<AppState> state, AppServices services)
    : context_(std::make_shared<Context>()) {
  context_->state = std::move(state);
  context_->services = std::move(services);
}

AppState& ApplicationHandle::state() const {
  return *context_->state;
}

const std::shared_ptr<AppState>& ApplicationHandle::shared_state() const {
  return context_->state;
}

ProcessFlags& ApplicationHandle::flags() const {
  return context_->flags;
}

void ApplicationHandle::emit(std::string_view event, std::string payload_json) const {
  context_->services.events->emit(event, std::move(payload_json));
}

void ApplicationHandle::emit_to(std::string_view window_label, std::string_view event,
                                std::string payload_json) const {
  context_->services.events->emit_to(window_label, event, std::move(payload_json));
}

MainThread& ApplicationHandle::main_thread() const {
  return *context_->services.main_thread;
}

OverlayWindow& ApplicationHandle::overlay_window() const {
  return *context_->services.overlay;
}

const Clock& ApplicationHandle::clock() const {
  return *context_->services.clock;
}

Scheduler& ApplicationHandle::scheduler() const {
  return *context_->services.scheduler;
}

void ApplicationHandle::set_tray(std::shared_ptr<Tray> tray) const {
  // Declared outside the locked block: if this was the last reference, the old tray is destroyed
  // after the mutex is released.
  std::shared_ptr<Tray> previous;
  {
    std::lock_guard guard(context_->tray_lock);
    previous = std::exchange(context_->tray, std::move(tray));
  }
}

std::shared_ptr<Tray> ApplicationHandle::tray() const {
  std::lock_guard guard(context_->tray_lock);
  // The returned copy keeps the tray alive for the caller even when set_tray replaces it
  // meanwhile.
  return context_->tray;
}

}  // namespace vo
