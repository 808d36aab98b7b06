#pragma once
// The recording control on doubles: a scripted microphone, a manual clock that the background
// threads (live pump, release watch) wait on, the test thread as the main thread, recorded
// events and tray changes, and the cues, ducking and processing of takes replaced by a recorder.
// Leaves the process-wide services as it found them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/application_handle.h"
#include "session/keys/chords.h"
#include "session/recording/recording_control.h"
#include "session/recording/recording_services.h"
#include "session/status/tray_state.h"
#include "speech/capture/mic_preview.h"
#include "speech/capture/mic_services.h"
#include "speech/capture/recorder.h"
#include "support/fake_main_thread.h"
#include "support/fake_overlay_window.h"
#include "support/manual_clock.h"
#include "support/recording_event_sink.h"
#include "support/recording_tray.h"
#include "support/scripted_audio_host.h"
#include "support/scripted_key_state.h"

namespace vo::test {

// What the recording control asked of the cues, the ducking and the processing.
class RecordingCalls {
 public:
  RecordingServices services() {
    return RecordingServices{
        .play_cue = [this](CueKind kind) { add(std::string(cue_kind_name(kind))); },
        .schedule_start_cue =
            [this](std::uint64_t session_id, std::shared_ptr<DictationView>) {
              add("start cue for " + std::to_string(session_id));
            },
        .schedule_output_ducking = [this](std::shared_ptr<DictationView>) { add("duck"); },
        .restore_output_volume = [this] { add("restore"); },
        .is_microphone_muted = [this] { return muted.load(); },
        .process_take =
            [this](ApplicationHandle, TakeHandoff handoff) {
              std::lock_guard guard(lock_);
              calls_.push_back(
                  "take " + std::to_string(handoff.session_id) + " " +
                  std::string(handoff.source == RecordSource::PushToTalk ? "ptt" : "handsfree"));
              takes_.push_back(std::move(handoff));
              changed_.notify_all();
            },
    };
  }

  std::vector<std::string> calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }
  std::size_t take_count() const {
    std::lock_guard guard(lock_);
    return takes_.size();
  }
  bool wait_for_takes(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(5),
                             [&] { return takes_.size() >= count; });
  }
  std::vector<TakeHandoff> takes() const {
    std::lock_guard guard(lock_);
    return takes_;
  }

  std::atomic<bool> muted{false};

 private:
  void add(std::string call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<TakeHandoff> takes_;
};

class RecordingTest : public testing::Test {
 protected:
  RecordingTest() {
    app.set_tray(tray);
    microphone = host->add("Test Mic", {1, 48000, SampleFormat::F32}, true);
  }

  void SetUp() override {
    mic_busy.store(false);
    set_mic_services({host, clock->real_sleeping_view()});
    set_recording_services(calls.services());
    install_key_state(keys);
    install_hotkey_set(std::nullopt);
  }

  void TearDown() override {
    // Ends every thread of a recording still running: the pump sees the cancel, and every sleep
    // returns at once from now on.
    cancel_dictation(app);
    clock->close();
    main_thread->close();
    clock->drop_pending_jobs();
    stop_preview_stream();
    set_recording_services({});
    set_mic_services({});
    install_key_state(nullptr);
    install_hotkey_set(std::nullopt);
    mic_busy.store(false);
  }

  void configure(const std::function<void(AppConfig&)>& change) { state->config.with(change); }

  // The main thread's jobs run, then the channels as texts: "recording/Listening…" for the
  // phase, "recording/Release…/ptt" for the pill, tray states by name, toasts by their text.
  std::vector<std::string> phases() { return texts("velmora-ondrel://status"); }
  std::vector<std::string> pills() { return texts("velmora-ondrel://overlay"); }
  std::vector<std::string> toasts() { return texts("velmora-ondrel://toast"); }
  std::vector<std::string> tray_states() {
    main_thread->run_pending();
    std::vector<std::string> out;
    for (const auto& tooltip : tray->tooltips()) {
      for (auto tray_state :
           {TrayState::Idle, TrayState::Recording, TrayState::Processing, TrayState::Error}) {
        if (tooltip == tray_tooltip(tray_state)) {
          static constexpr const char* kNames[] = {"idle", "recording", "processing", "error"};
          out.emplace_back(kNames[static_cast<int>(tray_state)]);
        }
      }
    }
    return out;
  }

  // A push-to-talk press as the keyboard hook makes it.
  Status press_push_to_talk() {
    begin_session(app, RecordSource::PushToTalk);
    return start_dictation(app, RecordSource::PushToTalk, true);
  }

  std::shared_ptr<FakeMainThread> main_thread = std::make_shared<FakeMainThread>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<FakeOverlayWindow> overlay = std::make_shared<FakeOverlayWindow>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>(AppConfig{}, nullptr, clock);
  ApplicationHandle app{state, AppServices{events, main_thread, overlay, clock, clock}};
  std::shared_ptr<ScriptedAudioHost> host = std::make_shared<ScriptedAudioHost>();
  std::shared_ptr<ScriptedDevice> microphone;
  std::shared_ptr<ScriptedKeyState> keys = std::make_shared<ScriptedKeyState>();
  RecordingCalls calls;

 private:
  std::vector<std::string> texts(std::string_view event_name) {
    main_thread->run_pending();
    std::vector<std::string> out;
    for (const auto& event : events->events()) {
      if (event.name != event_name || !event.window.empty()) continue;
      const auto payload = nlohmann::json::parse(event.payload);
      if (payload.is_string()) {
        out.push_back(payload.get<std::string>());
        continue;
      }
      std::string text =
          payload["phase"].get<std::string>() + "/" + payload["message"].get<std::string>();
      if (payload.contains("recordSource") && payload["recordSource"].is_string()) {
        text += "/" + payload["recordSource"].get<std::string>();
      }
      out.push_back(std::move(text));
    }
    return out;
  }
};

}  // namespace vo::test
