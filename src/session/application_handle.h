#pragma once
// The application handle: how every thread reaches the application state, the process-wide
// flags, the UI events, the main thread, the status pill's window, the tray and time. Cheap to
// copy; copies share everything and may be handed to any thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/event_sink.h"
#include "platform/main_thread.h"
#include "platform/overlay_window.h"
#include "platform/scheduler.h"
#include "platform/tray.h"
#include "session/app_state.h"
#include "session/process_flags.h"

namespace vo {

// What the shell provides to the core. All are required.
struct AppServices {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<MainThread> main_thread;
  std::shared_ptr<OverlayWindow> overlay;
  std::shared_ptr<const Clock> clock;
  // Runs the delayed returns to idle.
  std::shared_ptr<Scheduler> scheduler;
};

class ApplicationHandle {
 public:
  ApplicationHandle(std::shared_ptr<AppState> state, AppServices services);

  AppState& state() const;
  const std::shared_ptr<AppState>& shared_state() const;
  ProcessFlags& flags() const;

  // UI events with a compact JSON payload, to every window or to the window of that label.
  // Delivery failures are dropped.
  void emit(std::string_view event, std::string payload_json) const;
  void emit_to(std::string_view window_label, std::string_view event,
               std::string payload_json) const;

  MainThread& main_thread() const;
  OverlayWindow& overlay_window() const;
  const Clock& clock() const;
  Scheduler& scheduler() const;

  // The tray icon "main": none until the shell has built it, and again none once it drops it.
  void set_tray(std::shared_ptr<Tray> tray) const;
  std::shared_ptr<Tray> tray() const;

 private:
  struct Context;
  std::shared_ptr<Context> context_;
};

}  // namespace vo
