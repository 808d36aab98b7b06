// Ending a recording: the stop that takes it (once, however many threads ask), the too-short
// rule, the stop handler that hands the take to processing, the hands-free lock and the cancel.

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "common/log.h"
#include "common/threads.h"
#include "session/recording/recording_control.h"
#include "session/recording/recording_services.h"
#include "session/recording/recording_texts.h"
#include "session/status/idle_reset.h"
#include "session/status/status.h"
#include "session/status/tray_state.h"
#include "speech/live/live_chunk_queue.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr auto kTooShortResetDelay = 2400ms;
constexpr std::string_view kStopThreadName = "vo-stop-handler";

// Makes "is this recording still to be stopped, and by me?" one step for every stop, and keeps
// the hands-free lock from handing a source back to a recording that a stop has taken.
std::mutex& stop_step_lock() {
  static std::mutex lock;
  return lock;
}

// The record source of the recording this call stops, or none when there is nothing to stop.
std::optional<RecordSource> take_record_source(AppState& state) {
  std::lock_guard step(stop_step_lock());
  if (state.phase.get() != Phase::Recording) return std::nullopt;
  return state.record_source.exchange(std::nullopt);
}

struct StopSettings {
  std::uint64_t min_recording_ms = 0;
  bool mute_media = false;
  bool sound_effects = false;
};

StopSettings stop_settings(const AppState& state) {
  return state.config.with([](const AppConfig& c) {
    return StopSettings{c.minRecordingMs, c.muteMediaWhileRecording, c.soundEffects};
  });
}

void discard_current_recording(AppState& state) {
  std::lock_guard guard(state.recording.lock);
  discard_recording(state.recording.recording);
}

void return_to_idle_now(const ApplicationHandle& app, std::string message) {
  set_phase(app, Phase::Idle, std::move(message));
  app.flags().clear_hook_flags();
  app.flags().cancel_armed = false;
  set_status(app, "idle", kIdle);
}

void drop_too_short_take(const ApplicationHandle& app, std::uint64_t elapsed_ms,
                         std::uint64_t session_id, const StopSettings& settings) {
  AppState& state = app.state();
  discard_current_recording(state);
  stop_live_session(app);
  if (settings.mute_media) recording_services().restore_output_volume();
  state.ptt_pressed_at.set(std::nullopt);
  if (elapsed_ms < static_cast<std::uint64_t>(kSilentTooShort.count()) ||
      state.session_id.load() != session_id) {
    return_to_idle_now(app, std::string(kReady));
    return;
  }
  set_phase(app, Phase::Idle, "Too short");
  if (state.session_id.load() == session_id && state.phase.get() != Phase::Recording) {
    set_status(app, "empty", "Too short — hold a little longer");
    reset_to_idle_later(app, kTooShortResetDelay);
  }
}

void hand_take_to_processing(const ApplicationHandle& app, RecordSource mode,
                             std::uint64_t session_id, const StopSettings& settings) {
  AppState& state = app.state();
  state.ptt_pressed_at.set(std::nullopt);
  if (settings.mute_media) recording_services().restore_output_volume();
  // The queue stays stored for the stop handler, which takes its tail.
  if (auto queue = state.live_session.get()) queue->close();
  if (settings.sound_effects) recording_services().play_cue(CueKind::Stop);
  set_phase(app, Phase::Processing, std::string(kTranscribing));
  set_status(app, "processing", kTranscribing);

  auto started = start_detached_thread(std::string(kStopThreadName), [app, mode, session_id] {
    finish_take(app, mode, session_id);
  });
  if (started) return;
  // Without its handler the take cannot be processed: drop it and say why.
  log_error("Velmora Ondrel stop: {}", started.error());
  discard_current_recording(state);
  stop_live_session(app);
  return_to_idle_now(app, std::string(kSpawnFailedMessage));
}

}  // namespace

void stop_live_session(const ApplicationHandle& app) {
  if (auto queue = app.state().live_session.exchange(nullptr)) queue->close();
}

void stop_dictation(const ApplicationHandle& app) {
  if (is_early_release(app)) return;
  AppState& state = app.state();
  const std::uint64_t session_id = state.session_id.load();
  const auto mode = take_record_source(state);
  if (!mode) return;

  const std::uint64_t elapsed_ms = recording_elapsed_ms(app);
  const StopSettings settings = stop_settings(state);

  if (elapsed_ms < settings.min_recording_ms) {
    drop_too_short_take(app, elapsed_ms, session_id, settings);
  } else {
    hand_take_to_processing(app, *mode, session_id, settings);
  }
}

void finish_take(const ApplicationHandle& app, RecordSource mode, std::uint64_t session_id) {
  AppState& state = app.state();
  std::shared_ptr<LiveChunkQueue> queue = state.live_session.exchange(nullptr);
  TailChunk tail;
  if (queue) {
    std::lock_guard guard(state.recording.lock);
    tail = close_live_queue_with_tail(*queue, state.recording.recording);
  }

  Result<RecordedAudio> take = fail("");
  {
    std::lock_guard guard(state.recording.lock);
    take = stop_recording(state.recording.recording, /*encode=*/false);
  }
  // The recorder slot is free from here on: the failure below waits for the main thread, whose
  // jobs (the tray's hands-free start, a cancel) may be waiting for the slot.

  if (!take) {
    if (stop_settings(state).sound_effects) recording_services().play_cue(CueKind::Error);
    set_phase(app, Phase::Idle, take.error());
    set_tray_state(app, TrayState::Error);
    app.flags().clear_hook_flags();
    app.flags().cancel_armed = false;
    set_status(app, "idle", kIdle);
    return;
  }

  recording_services().process_take(
      app, TakeHandoff{std::move(*take), mode, session_id, std::move(queue), std::move(tail)});
}

void toggle_handsfree(const ApplicationHandle& app) {
  AppState& state = app.state();
  if (state.phase.get() != Phase::Recording) return;
  const auto source = state.record_source.get();
  if (!source) return;
  if (*source == RecordSource::HandsFree) {
    stop_dictation(app);
    return;
  }
  {
    std::lock_guard step(stop_step_lock());
    if (state.phase.get() != Phase::Recording ||
        state.record_source.get() != RecordSource::PushToTalk) {
      return;
    }
    state.record_source.set(RecordSource::HandsFree);
  }
  app.flags().clear_hook_flags();
  set_status(app, "recording", kHandsFreeHint);
}

void cancel_dictation(const ApplicationHandle& app) {
  AppState& state = app.state();
  app.flags().clear_hook_flags();
  state.cancel_requested->store(true);
  const StopSettings settings = stop_settings(state);
  discard_current_recording(state);
  stop_live_session(app);
  if (settings.mute_media) recording_services().restore_output_volume();
  state.ptt_pressed_at.set(std::nullopt);
  state.record_source.set(std::nullopt);
  if (settings.sound_effects) recording_services().play_cue(CueKind::Error);
  return_to_idle_now(app, "Cancelled");
}

}  // namespace vo
