/*
 * Fills a table of callbacks with closures that hold their own copies of the application handle,
 * so the table stays usable after the call that built it has returned. The dictation, shortcut,
 * sign-in and bridge entries just forward to the subsystem's function. The two entries that start
 * loops end the process when a thread cannot be started, whereas a command's work that gets no
 * thread is logged and dropped.
 */
#include "shell/production_backends.h"

#include <utility>

#include "account/account.h"
#include "bridge/bridge_server.h"
#include "common/log.h"
#include "common/threads.h"
#include "history/audio_retention.h"
#include "session/keys/shortcuts.h"
#include "session/recording/recording_control.h"
#include "session/status/status_pill.h"
#include "speech/capture/timed_recording.h"

namespace vo {

namespace {

// A long-running loop of setup: a thread the process keeps for its whole life.
template <typename Body>
void start_setup_thread(std::string name, Body body) {
  start_detached_or_exit(std::move(name), std::move(body));
}

}  // namespace

ShellBackends production_shell_backends(const ApplicationHandle& app,
                                        std::shared_ptr<EventSink> events,
                                        std::shared_ptr<const Clock> clock) {
  ShellBackends backends;
  backends.start_handsfree = [app] { return start_dictation(app, RecordSource::HandsFree, false); };
  backends.stop_dictation = [app] { stop_dictation(app); };
  backends.cancel_dictation = [app] { cancel_dictation(app); };
  backends.register_hotkeys = [app] { return register_hotkeys(app); };
  backends.end_captures_and_reregister = [app] { (void)end_all_hotkey_captures(app); };
  backends.complete_sign_in_from_launch = [app](std::vector<std::string> links) {
    complete_sign_in_from_launch(app, std::move(links));
  };
  backends.complete_sign_in_from_second_instance = [app](std::vector<std::string> links) {
    complete_sign_in_from_second_instance(app, std::move(links));
  };
  backends.apply_bridge_settings = [app] { apply_bridge_settings(app.state().bridge_hub); };
  backends.start_max_length_watch = [app] {
    if (auto started = start_max_length_watch(app); !started) {
      log_error("{}", kSpawnFailedMessage);
      // _Exit runs no destructors or exit handlers and need not write out buffered output, so the
      // flush comes first; without it the line just logged could be lost.
      std::fflush(nullptr);
      std::_Exit(EXIT_FAILURE);
    }
  };
  backends.start_background_loops = [app, events, clock] {
    // Without a history store there is nothing to prune; the other loops start all the same.
    if (const auto& store = app.state().history) {
      // A callable rather than a number: each call reads the setting as it is then, so a change
      // made while the loop runs can take effect.
      auto retention = [app] {
        return app.state().config.with([](const AppConfig& c) { return c.audioRetentionDays; });
      };
      if (auto started = start_prune_audio_loop(store, retention, events, clock); !started) {
        log_error("{}", kSpawnFailedMessage);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
      }
    }
    start_setup_thread("vo-pill-refresh", [app] { refresh_status_pill_loop(app, {}); });
    start_setup_thread("vo-pill-hover", [app] { watch_overlay_hover(app, {}); });
    // Read once, unlike the retention: the thread gets the device name as it was at start-up.
    std::string device = app.state().config.with([](const AppConfig& c) { return c.inputDevice; });
    start_setup_thread("vo-prewarm",
                       [device = std::move(device)] { prewarm_microphone_later(device); });
  };
  return backends;
}

void spawn_command_task(std::function<void()> work) {
  if (auto started = start_detached_thread("vo-command", std::move(work)); !started) {
    log_error("Velmora Ondrel command task: {}", started.error());
  }
}

}  // namespace vo
