/*
 * Fills the set of backend operations with the program's real functions, each wrapped in a lambda
 * of matching signature. Nothing runs while the set is built; the work happens when a command
 * calls an entry, on the thread that command runs on. Entries that need the application hold their
 * own handle.
 */
#include "shell/commands/production_backends.h"

#include "account/account.h"
#include "bridge/bridge_server.h"
#include "session/keys/shortcuts.h"
#include "session/live_session_host.h"
#include "session/pipeline/delivery.h"
#include "session/pipeline/retry.h"
#include "session/recording/recording_control.h"
#include "speech/capture/input_devices.h"
#include "speech/capture/mic_preview.h"
#include "speech/capture/timed_recording.h"

namespace vo {

// `app` is captured by copy in each lambda that needs it, so the set can outlive the reference
// passed in.
CommandBackends production_command_backends(const ApplicationHandle& app) {
  CommandBackends b;
  b.register_hotkeys = [app] { return register_hotkeys(app); };
  b.enter_hotkey_capture = [app] { enter_hotkey_capture(app); };
  b.leave_hotkey_capture = [] { return leave_hotkey_capture(); };
  b.end_capture_mode = [] { end_capture_mode(); };
  b.shortcuts_held_elsewhere = [app] { return shortcuts_held_elsewhere(app); };

  b.cancel_dictation = [app] { cancel_dictation(app); };
  b.paste_last = [app] { return paste_last(app); };
  // The text comes as a view and is passed straight on, so the caller must keep it alive during
  // the call.
  b.paste_text = [](std::string_view text, bool restore) { return paste_text(text, restore); };
  b.set_clipboard_text = [](std::string_view text) { return set_clipboard_text(text); };
  b.retry_transcript = [app](std::int64_t id) { return retry_transcript(app, id); };

  b.list_input_devices = [] { return enumerate_input_devices(); };
  b.start_mic_preview = [](std::string_view device) { return start_preview_stream(device); };
  b.stop_mic_preview = [] { stop_preview_stream(); };
  b.read_preview_level = [] { return read_preview_level(); };
  b.record_for_seconds = [](std::string_view device, float seconds) {
    return record_for_seconds(device, seconds);
  };
  b.test_transcription = [app] { return test_transcription(app); };

  // The hub is looked up in the state at each call, not when the set is built.
  b.apply_bridge_settings = [app] { apply_bridge_settings(app.state().bridge_hub); };
  // Serialized here, so the command can answer with the text as it is.
  b.bridge_status_json = [app] { return serialize_bridge_status(get_bridge_status(app)); };
  b.rotate_bridge_token = [app] { return rotate_bridge_token(app); };

  b.start_desktop_sign_in = [app] { return start_desktop_sign_in(app); };
  b.sign_out_json = [app] { return serialize_account_status(sign_out(app)); };
  b.session_json = [] { return serialize_account_status(get_session()); };
  return b;
}

}  // namespace vo
