/*
 * Brings the application up in a fixed order: bridge and tray, then links, pill, first window and
 * shortcuts, and last the long-running work. A tray failure stops the sequence; failed shortcuts
 * or a failed scheme registration are reported and setup goes on. The order matters where a later
 * step overrides an earlier one, as when failed shortcuts reopen a window that the first-window
 * choice had hidden.
 */
#include "shell/setup.h"

#include <memory>
#include <string>

#include "common/json/writer.h"
#include "common/log.h"
#include "common/threads.h"
#include "common/unicode.h"
#include "history/audio_retention.h"
#include "history/history_store.h"
#include "net/http_client.h"
#include "session/keys/shortcuts.h"
#include "session/pipeline/deliver_text.h"
#include "session/status/status.h"
#include "settings/page_events.h"
#include "shell/main_window.h"
#include "shell/second_instance.h"
#include "shell/shell_texts.h"
#include "shell/tray_actions.h"
#include "speech/feedback/feedback.h"

namespace vo {

namespace {

void wire_bridge(const ShellContext& context) {
  // Attached before the settings are applied, so the bridge already has its own copy of the
  // application handle when they take effect.
  context.app.state().bridge_hub->attach_app(std::make_shared<ApplicationHandle>(context.app));
  context.backends.apply_bridge_settings();
}

void register_scheme(UrlSchemeRegistration& schemes) {
  if (auto registered = schemes.register_scheme(kDeepLinkScheme); !registered) {
    log_error("Velmora Ondrel deep-link register: {}", registered.error());
  }
}

void register_deep_links(const ShellContext& context) {
  // The registration may write the desktop entry and run the desktop's helper programs, which
  // can take a good part of a second: it runs on a thread of its own, and setup goes on at once.
  auto started = start_detached_thread(
      "vo-scheme", [schemes = context.url_schemes] { register_scheme(*schemes); });
  // With no thread to run on, the registration is done here: setup waits for it rather than
  // leaving the scheme unregistered.
  if (!started) register_scheme(*context.url_schemes);
  auto links = filter_deep_link_args(context.process_args);
  if (!links.empty()) context.backends.complete_sign_in_from_launch(std::move(links));
}

void show_pill_at_start(const ShellContext& context) {
  OverlayWindow& overlay = context.app.overlay_window();
  if (!overlay.exists()) return;
  // Both are set before the pill is shown, so it does not appear for a moment catching clicks or
  // lying under other windows.
  overlay.set_ignore_cursor_events(true);
  overlay.set_always_on_top(true);
  overlay.show();
}

}  // namespace

void reset_hotkey_tracking(const ApplicationHandle& app) {
  app.flags().clear_hook_flags();
  app.flags().cancel_armed = false;
  set_status(app, "idle", "Idle");
}

void choose_first_window(const ShellContext& context) {
  const std::string api_key =
      context.app.state().config.with([](const AppConfig& config) { return config.apiKey; });
  if (trim_white_space(api_key).empty()) {
    open_main_window_on(context, "settings");
  } else {
    context.windows->hide_main_window();
  }
}

void register_hotkeys_at_start(const ShellContext& context) {
  auto registered = context.backends.register_hotkeys();
  if (!registered) {
    const std::string& message = registered.error();
    log_error("Velmora Ondrel hotkey registration warning: {}", message);
    show_toast(context.app, message);
    context.app.emit(kHotkeyErrorEvent, json::string_text(message));
    // Needed even when an API key is set: choose_first_window has then hidden the window, and this
    // brings it back.
    open_main_window_on(context, "settings");
    return;
  }
  const Hotkeys hotkeys =
      context.app.state().config.with([](const AppConfig& config) { return config.hotkeys; });
  log_info("Velmora Ondrel hotkeys registered ({})", hotkeys_in_force_text(hotkeys));
  show_toast(context.app, "Press " + shortcut_shown_to_user(hotkeys.pushToTalk) + " to dictate");
  // Key events may have arrived since the shortcuts went live, so the tracking starts clean again.
  // The failure path returns earlier and keeps the reset made before registration.
  reset_hotkey_tracking(context.app);
}

void prune_audio_at_start(HistoryStore& store, std::uint64_t audio_retention_days) {
  prune_expired_audio(store, audio_retention_days);
}

Status setup_app(const ShellContext& context) {
  wire_bridge(context);
  // Returns before any window, shortcut or loop is started; the bridge settings have been applied
  // by then.
  if (auto tray = build_tray(context); !tray) return tray;
  // Built now so that the first dictation does not wait for it.
  (void)http_client();
  // Starts the cue player's thread ahead of the first cue.
  (void)cue_sender();
  register_deep_links(context);
  show_pill_at_start(context);
  reset_hotkey_tracking(context.app);
  choose_first_window(context);
  register_hotkeys_at_start(context);
  (void)context.backends.apply_launch_at_login();
  context.backends.start_max_length_watch();
  if (const auto& history = context.app.state().history) {
    const auto days = context.app.state().config.with(
        [](const AppConfig& config) { return config.audioRetentionDays; });
    // Done on this thread before the loops start, so it does not overlap with the periodic prune
    // of the same store.
    prune_audio_at_start(*history, days);
  }
  context.backends.start_background_loops();
  return ok();
}

}  // namespace vo
