#pragma once
// What the shell's own steps reach: the application, the page's windows, the tray builder, the
// URL scheme registration, the process's arguments, and the operations of the other subsystems.
// The operations are plain functions so that the steps can be driven by doubles; start-up fills
// them with the real ones (`production_shell_backends`).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/clock.h"
#include "platform/event_sink.h"
#include "platform/shell_windows.h"
#include "platform/tray_menu.h"
#include "platform/url_scheme_registration.h"
#include "session/application_handle.h"

namespace vo {

struct ShellBackends {
  // Recording control, for the tray's dictation items.
  std::function<Status()> start_handsfree;
  std::function<void()> stop_dictation;
  std::function<void()> cancel_dictation;

  // Shortcuts: installs the configured set (the error text says which shortcut failed); ends
  // every shortcut capture at once and installs the set again (a failure is not reported).
  std::function<Status()> register_hotkeys;
  std::function<void()> end_captures_and_reregister;

  // Sign-in from deep links; both start their work and return at once.
  std::function<void(std::vector<std::string> links)> complete_sign_in_from_launch;
  std::function<void(std::vector<std::string> links)> complete_sign_in_from_second_instance;

  // Setup's wiring.
  std::function<void()> apply_bridge_settings;
  std::function<Status()> apply_launch_at_login;
  // The threads started at setup, which the process keeps for its whole life; each ends the
  // process when its thread cannot be started. First the max-length watch, then (after the
  // start-up prune) the six-hourly audio prune, the pill refresh, the hover watch and the
  // microphone pre-warm.
  std::function<void()> start_max_length_watch;
  std::function<void()> start_background_loops;
};

struct ShellContext {
  ApplicationHandle app;
  std::shared_ptr<ShellWindows> windows;
  std::shared_ptr<TrayBuilder> tray_builder;
  std::shared_ptr<UrlSchemeRegistration> url_schemes;
  // The process's own command line, the program path first.
  std::vector<std::string> process_args;
  ShellBackends backends;
};

}  // namespace vo
