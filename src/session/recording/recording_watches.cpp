// The watches that end a recording by themselves: the push-to-talk release watch, which catches
// a release that no key event reported, and the maximum-length watch with its countdown.

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "common/log.h"
#include "common/threads.h"
#include "session/recording/recording_control.h"
#include "session/recording/recording_texts.h"
#include "session/status/status.h"

namespace vo {
namespace {

constexpr std::string_view kReleaseWatchThreadName = "vo-ptt-release";
constexpr std::string_view kMaxLengthThreadName = "vo-max-length";

// A newer session, a stop or cancel, or the hands-free lock, which changes the source to
// HandsFree, each makes this false and so ends the release watch.
bool is_this_push_to_talk_recording(const AppState& state, std::uint64_t session_id) {
  return state.session_id.load() == session_id && state.phase.get() == Phase::Recording &&
         state.record_source.get() == RecordSource::PushToTalk;
}

// max × 90 / 100, the product saturating.
std::uint64_t countdown_start_ms(std::uint64_t max_ms) {
  // For a maximum of 60000 ms the product is 5400000 and the countdown starts at 54000 ms. Past
  // kLargest / 90 the product is held at kLargest instead of wrapping round to a small start.
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t product = max_ms > kLargest / 90 ? kLargest : max_ms * 90;
  return product / 100;
}

// Rounds up to whole seconds: 5800 ms gives "6s left", 1001 ms gives "2s left", and 1000 ms or
// less gives "1s left".
std::string countdown_message(std::uint64_t left_ms) {
  const std::uint64_t seconds = left_ms / 1000 + (left_ms % 1000 != 0 ? 1 : 0);
  if (seconds > 1) return fmt::format("{}s left", seconds);
  return "1s left";
}

}  // namespace

void spawn_release_watch(const ApplicationHandle& app, std::uint64_t session_id, Chord chord) {
  auto started = start_detached_thread(
      std::string(kReleaseWatchThreadName),
      [app, session_id, chord] { watch_push_to_talk_release(app, session_id, chord); });
  // The hook's own release handling and the maximum length still end the recording.
  if (!started) log_error("Velmora Ondrel release watch: {}", started.error());
}

// Stops the recording after two polls in a row find the chord released; a single such reading is
// not enough. When the polls run out it returns without stopping anything.
void watch_push_to_talk_release(const ApplicationHandle& app, std::uint64_t session_id,
                                Chord chord) {
  AppState& state = app.state();
  bool previous_held = true;
  for (int poll = 0; poll < kReleaseWatchPolls; ++poll) {
    app.clock().sleep_for(kReleaseWatchPoll);
    if (!is_this_push_to_talk_recording(state, session_id)) return;
    // An early release must count as held: stop_dictation would ignore the stop, and this watch
    // returns right after calling it, so the release would be lost.
    const bool held =
        is_early_release(app) || ptt_chord_still_held(app.flags(), *installed_key_state(), chord);
    if (held) {
      previous_held = true;
      continue;
    }
    // The first released reading is only noted. Held, released, held starts the count again; held,
    // released, released goes on to the stop.
    if (previous_held) {
      previous_held = false;
      continue;
    }
    app.flags().ptt_held = false;
    app.flags().ptt_latched = false;
    stop_dictation(app);
    return;
  }
}

void check_max_length(const ApplicationHandle& app) {
  AppState& state = app.state();
  if (state.phase.get() != Phase::Recording) return;
  const std::uint64_t max_ms =
      state.config.with([](const AppConfig& c) { return c.maxRecordingMs; });
  // Zero means no maximum, so neither the countdown nor the stop applies.
  if (max_ms == 0) return;
  // This is 0 while the slot is empty, so a session whose microphone is not yet open cannot reach
  // the maximum.
  const std::uint64_t elapsed_ms = recording_elapsed_ms(app);
  if (elapsed_ms < max_ms) {
    if (elapsed_ms < countdown_start_ms(max_ms)) return;
    bool shown = false;
    // Only the first check inside the last tenth gets past this exchange, so the message appears
    // once and does not tick down. With a maximum of 60000 ms, a check at 54200 ms shows "6s
    // left".
    if (!state.countdown_shown.compare_exchange_strong(shown, true)) return;
    set_status(app, "recording", countdown_message(max_ms - elapsed_ms));
    return;
  }
  set_status(app, "processing", "Max length — transcribing…");
  stop_dictation(app);
}

void max_length_watch_loop(const ApplicationHandle& app, std::stop_token stop) {
  while (!stop.stop_requested()) {
    app.clock().sleep_for(kMaxLengthWatchPoll);
    // Asked again because the stop may have come during the sleep; a stop is therefore noticed
    // after at most one poll interval, with no further check made.
    if (stop.stop_requested()) return;
    check_max_length(app);
  }
}

Status start_max_length_watch(const ApplicationHandle& app) {
  // A default-constructed stop token has no stop source and never reports a request, so this
  // detached loop runs until the process ends.
  return start_detached_thread(std::string(kMaxLengthThreadName),
                               [app] { max_length_watch_loop(app, std::stop_token{}); });
}

}  // namespace vo
