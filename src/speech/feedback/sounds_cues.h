#pragma once
// Playing the feedback cues: the debounce against the last cue of any kind, the restore of a
// lowered output before a cue sounds, the lazily created cue channel with its one player thread,
// and the delayed start cue, which sounds only if its recording's start still stands.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "common/time_text.h"
#include "platform/clock.h"
#include "speech/dictation_view.h"
#include "speech/feedback/ducking.h"
#include "speech/feedback/sounds.h"
#include "speech/feedback/sounds_channel.h"
#include "speech/feedback/sounds_player.h"

namespace vo {

// How long after the microphone opened the start cue sounds.
inline constexpr std::chrono::milliseconds kStartCueDelay{50};

// Whole milliseconds since the Unix epoch, truncated; 0 for a time before the epoch.
std::uint64_t unix_millis(UtcTime time);

// The rate limit of the cues: a cue passes when no cue passed less than its kind's interval
// earlier. Read and written without a compare-exchange, so two cues at the same moment on two
// threads may both pass.
class CueDebounce {
 public:
  // Whether a cue of `kind` may sound at `now_ms`; a cue that passes becomes the last cue.
  bool pass(CueKind kind, std::uint64_t now_ms);
  // 0 until a cue has passed.
  std::uint64_t last_cue_ms() const { return last_cue_ms_.load(); }

 private:
  std::atomic<std::uint64_t> last_cue_ms_{0};
};

class FeedbackCues : public std::enable_shared_from_this<FeedbackCues> {
 public:
  // `clock`'s wall time drives the debounce and its sleeps the start cue's delay; `ducking` is
  // restored before each cue; `launch_player` starts the player when the channel is created.
  FeedbackCues(std::shared_ptr<const Clock> clock, std::shared_ptr<OutputDucking> ducking,
               CuePlayerLauncher launch_player);
  FeedbackCues(const FeedbackCues&) = delete;
  FeedbackCues& operator=(const FeedbackCues&) = delete;

  // Queues the cue for the player and returns at once; a cue that follows another too closely is
  // skipped. Restores a lowered output first, on the calling thread. Never fails.
  void play_cue(CueKind kind);

  // A new sending end of the cue channel; the first call creates the channel and starts the
  // player, so that the output is open before the first dictation.
  CueSender cue_sender();

  // With `enabled`, stores `session_id` into the view's cue generation and starts a detached
  // thread running play_start_cue_later; the process ends when the thread cannot be created.
  // Without it, nothing happens at all.
  void schedule_start_cue(bool enabled, std::uint64_t session_id,
                          std::shared_ptr<DictationView> view);

  // Thread body: sleeps kStartCueDelay, then plays the start cue only when the cue generation
  // still equals `session_id` (no new recording began and no start was undone meanwhile).
  void play_start_cue_later(std::uint64_t session_id, DictationView& view);

 private:
  const std::shared_ptr<const Clock> clock_;
  const std::shared_ptr<OutputDucking> ducking_;
  const CuePlayerLauncher launch_player_;
  CueDebounce debounce_;
  std::mutex slot_mutex_;  // held only to look at, fill or copy the slot
  std::optional<CueSender> slot_;
};

}  // namespace vo
