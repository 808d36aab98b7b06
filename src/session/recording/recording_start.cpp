// Starting a recording: the session's begin, the microphone start with every check before it,
// the undo of a start, and the announcements of a start.

#include <mutex>
#include <utility>

#include "bridge/hub/hub_events.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "session/live_session_host.h"
#include "session/pipeline/deliver_text.h"
#include "session/recording/recording_control.h"
#include "session/recording/recording_services.h"
#include "session/recording/recording_texts.h"
#include "session/status/dictation_view_adapter.h"
#include "session/status/idle_reset.h"
#include "session/status/status.h"
#include "speech/capture/mic_preview.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Serves both as the phase message and as the error returned to the caller; the toast has its own
// longer wording.
constexpr std::string_view kMicrophoneMuted = "Microphone is muted";
constexpr std::string_view kMutedToast = "Microphone is muted — unmute to dictate";
constexpr auto kMutedResetDelay = 2800ms;
constexpr auto kMicErrorResetDelay = 2200ms;

// Both values are copied in one look at the settings, so they come from the same record, and
// nothing holds the settings lock while the microphone opens.
struct StartSettings {
  bool mute_media = false;
  std::string input_device;
};

}  // namespace

std::uint64_t recording_elapsed_ms(const ApplicationHandle& app) {
  RecorderSlot& slot = app.state().recording;
  std::lock_guard guard(slot.lock);
  if (!slot.recording) return 0;
  const auto elapsed = app.clock().steady_now() - slot.recording->started_at;
  // A clock reading at or before the start would give zero or a negative count, and the unsigned
  // cast below would turn a negative one into a huge length.
  if (elapsed <= Clock::SteadyTime::duration::zero()) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Resets the per-session state and queues the announcement; it does not open the microphone.
// start_dictation calls it after claiming the phase, or expects it to have run already when
// `already_begun` is true.
void begin_session(const ApplicationHandle& app, RecordSource mode) {
  AppState& state = app.state();
  ++app.flags().cue_generation;
  ++state.session_id;
  std::string_view hint = kHandsFreeHint;
  if (mode == RecordSource::PushToTalk) {
    // A provisional press time, so that is_early_release has something to measure while the
    // microphone opens; mark_recording_started moves it forward afterwards.
    state.ptt_pressed_at.set(app.clock().steady_now());
    hint = kPushToTalkHint;
  }
  state.phase.set(Phase::Recording);
  // A stop needs both the Recording phase and a source, so the session can be taken by a stop only
  // once this is set.
  state.record_source.set(mode);
  state.cancel_requested->store(false);
  // Lets check_max_length show its countdown once more, for this session.
  state.countdown_shown = false;
  const OverlayState status = build_overlay_state(app, "recording", hint);
  state.status.set(status);
  app.main_thread().post(
      [app, status] { announce_recording_on_main(app, std::string(kListening), status); });
}

// Returns "Busy" without touching the running session when the claim fails. Once the session is
// claimed, a muted microphone or a failed open is undone through abort_start before the error is
// returned, so the caller has nothing to clean up.
Status start_dictation(const ApplicationHandle& app, RecordSource mode, bool already_begun,
                       std::optional<Chord> push_to_talk_chord) {
  AppState& state = app.state();
  if (!already_begun) {
    // Claimed in one step, so that a second start at the same moment is refused instead of
    // beginning a session over this one.
    const bool claimed = state.phase.with([](Phase& phase) {
      if (phase != Phase::Idle) return false;
      phase = Phase::Recording;
      return true;
    });
    if (!claimed) return fail(std::string(kBusy));
    begin_session(app, mode);
  } else {
    // The session was begun earlier, so the phase must still be Recording and the slot still
    // empty. A stop or cancel in between changes the phase; a filled slot means that a microphone
    // start has already succeeded.
    if (state.phase.get() != Phase::Recording) return fail(std::string(kBusy));
    std::lock_guard guard(state.recording.lock);
    if (state.recording.recording) return fail(std::string(kBusy));
  }

  // One copy serves the whole start, so the ducking and its undo come from the same set even if
  // the services are replaced meanwhile.
  const RecordingServices services = recording_services();
  if (services.is_microphone_muted()) {
    // abort_start leaves "Ready" and the idle status behind, so it has to run before the muted
    // texts are set; the other way round it would overwrite them.
    abort_start(app);
    set_phase(app, Phase::Idle, std::string(kMicrophoneMuted));
    set_status(app, "mic_muted", "Check your microphone");
    reset_to_idle_later(app, kMutedResetDelay);
    show_toast(app, kMutedToast);
    return fail(std::string(kMicrophoneMuted));
  }

  const StartSettings settings = state.config.with([](const AppConfig& config) {
    return StartSettings{config.muteMediaWhileRecording, config.inputDevice};
  });
  // Armed before the microphone opens, so the cancel key already counts during that wait.
  app.flags().cancel_armed = true;
  if (settings.mute_media) services.schedule_output_ducking(make_dictation_view(app));
  stop_preview_stream();

  Status started;
  {
    // The only lock held while the microphone opens (up to 600 ms).
    std::lock_guard guard(state.recording.lock);
    started = start_recording(state.recording.recording, settings.input_device);
  }

  if (!started) {
    const std::string error = started.error();
    // Tests the setting read before the start, the same one that scheduled the ducking, so a
    // settings change in between cannot separate the ducking from its undo.
    if (settings.mute_media) services.restore_output_volume();
    abort_start(app);
    set_phase(app, Phase::Idle, error);
    set_status(app, "error", "Mic error");
    reset_to_idle_later(app, kMicErrorResetDelay);
    return fail(error);
  }

  publish_recording_started(app);
  const std::uint64_t session_id = state.session_id.load();
  const bool sound_effects = state.config.with([](const AppConfig& c) { return c.soundEffects; });
  if (sound_effects) services.schedule_start_cue(session_id, make_dictation_view(app));
  // The press time is moved to the moment the microphone is open, so the minimum hold counts
  // recorded time. If opening took 600 ms, those 600 ms do not count towards the hold.
  if (mode == RecordSource::PushToTalk) {
    mark_recording_started(app);
    // A chord given by the caller wins over the installed one. With neither there is no release
    // watch, and the recording ends by the other stops.
    if (!push_to_talk_chord) push_to_talk_chord = installed_push_to_talk_chord();
    if (push_to_talk_chord) spawn_release_watch(app, session_id, *push_to_talk_chord);
  }
  start_live_session(app, session_id);
  return ok();
}

// Undoes a start at whatever point it failed. It does not restore the output volume, so a caller
// that has scheduled ducking must do that itself, as start_dictation does.
void abort_start(const ApplicationHandle& app) {
  AppState& state = app.state();
  ++app.flags().cue_generation;
  {
    std::lock_guard guard(state.recording.lock);
    discard_recording(state.recording.recording);
  }
  state.record_source.set(std::nullopt);
  app.flags().cancel_armed = false;
  set_phase(app, Phase::Idle, std::string(kReady));
  app.flags().clear_hook_flags();
  app.flags().cancel_armed = false;
  set_status(app, "idle", kIdle);
}

// stop_dictation ignores a stop while this is true, and the release watch treats the chord as
// held. Without a press time nothing is early, and a hold of exactly kMinimumHold is long enough.
bool is_early_release(const ApplicationHandle& app) {
  const auto pressed_at = app.state().ptt_pressed_at.get();
  if (!pressed_at) return false;
  return app.clock().steady_now() - *pressed_at < kMinimumHold;
}

void mark_recording_started(const ApplicationHandle& app) {
  app.state().ptt_pressed_at.set(app.clock().steady_now());
}

// Runs the whole start on the calling thread and replies before returning, so the reply comes only
// after the microphone has opened or failed.
void start_handsfree_on_main(const ApplicationHandle& app, std::function<void(Status)> reply) {
  reply(start_dictation(app, RecordSource::HandsFree, false));
}

void publish_recording_started(const ApplicationHandle& app) {
  AppState& state = app.state();
  const bool enabled = state.config.with([](const AppConfig& c) { return c.bridge.enabled; });
  if (!enabled) return;
  publish_bridge_event(*state.bridge_hub, kRecordingStartedEvent, nlohmann::json::object());
}

}  // namespace vo
