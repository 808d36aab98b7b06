#pragma once
// What the page's commands reach: the application, the windows, the launch-at-login service, the
// settings writer, and the operations of the other subsystems. The operations are plain functions
// so that the dispatcher and the bodies can be driven by doubles; the shell fills them with the
// real ones (`production_command_backends`).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/launch_at_login.h"
#include "platform/web_windows.h"
#include "session/application_handle.h"
#include "settings/app_config.h"
#include "speech/capture/recorder.h"
#include "text/learning/vocab_learning_host.h"

namespace vo {

struct CommandBackends {
  // Shortcuts (the installed set, capture).
  std::function<Status()> register_hotkeys;
  std::function<void()> enter_hotkey_capture;
  // Lowers the count of open captures by one and answers the count it had (0: nothing was open).
  std::function<std::uint32_t()> leave_hotkey_capture;
  // Ends the last capture: the modifier loop stops and the hook acts again.
  std::function<void()> end_capture_mode;
  // Blocks its thread; the shortcuts in force that another program holds now, as texts.
  std::function<std::vector<std::string>()> shortcuts_held_elsewhere;

  // Recording control and delivery.
  std::function<void()> cancel_dictation;
  std::function<Status()> paste_last;
  std::function<Status(std::string_view text, bool restore)> paste_text;
  std::function<Status(std::string_view text)> set_clipboard_text;
  // Blocks its thread; the entry's new transcript.
  std::function<Result<std::string>(std::int64_t id)> retry_transcript;

  // Microphone.
  std::function<std::vector<InputDevice>()> list_input_devices;
  std::function<Status(std::string_view device)> start_mic_preview;
  std::function<void()> stop_mic_preview;
  // The preview's level; each read leaves a faded level behind.
  std::function<float()> read_preview_level;
  std::function<Result<RecordedAudio>(std::string_view device, float seconds)> record_for_seconds;
  // Blocks its thread; the transcript of a test recording.
  std::function<Result<std::string>()> test_transcription;

  // Editor bridge. The status answers are the records' JSON texts.
  std::function<void()> apply_bridge_settings;
  std::function<std::string()> bridge_status_json;
  std::function<Result<std::string>()> rotate_bridge_token;

  // Account. Blocking ones run on a task thread.
  std::function<Status()> start_desktop_sign_in;
  std::function<std::string()> sign_out_json;
  std::function<std::string()> session_json;
};

struct CommandContext {
  ApplicationHandle app;
  std::shared_ptr<WebWindows> windows = nullptr;
  std::shared_ptr<LaunchAtLogin> launch_at_login = nullptr;
  // The settings file's serialized writer.
  std::function<Status(const AppConfig&)> write_config = nullptr;
  // Learning from history edits: the application's settings, writer and events.
  std::shared_ptr<VocabLearningHost> vocab_host = nullptr;
  CommandBackends backends = {};
  // Runs a task command's work away from the main thread (a named thread in the program, inline
  // or queued in tests).
  std::function<void(std::function<void()>)> spawn_task = nullptr;
};

}  // namespace vo
