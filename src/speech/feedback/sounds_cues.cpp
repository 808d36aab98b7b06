#include "speech/feedback/sounds_cues.h"

#include <utility>

#include "common/threads.h"

namespace vo {

std::uint64_t unix_millis(UtcTime time) {
  const auto since_epoch = time.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

bool CueDebounce::pass(CueKind kind, std::uint64_t now_ms) {
  const std::uint64_t last = last_cue_ms_.load();
  if (last != 0) {
    // A clock set back counts as no time passed.
    const std::uint64_t elapsed = now_ms >= last ? now_ms - last : 0;
    if (elapsed < cue_debounce_interval_ms(kind)) return false;
  }
  last_cue_ms_.store(now_ms);
  return true;
}

FeedbackCues::FeedbackCues(std::shared_ptr<const Clock> clock,
                           std::shared_ptr<OutputDucking> ducking, CuePlayerLauncher launch_player)
    : clock_(std::move(clock)),
      ducking_(std::move(ducking)),
      launch_player_(std::move(launch_player)) {}

void FeedbackCues::play_cue(CueKind kind) {
  // Skipped, not delayed.
  if (!debounce_.pass(kind, unix_millis(clock_->wall_now()))) return;
  // A lowered output is back at the user's level before the cue sounds.
  if (ducking_) ducking_->restore_before_cue();
  CueTones tones = cue_tones(kind);
  const CueSender sender = cue_sender();
  // A player that could not open the output is gone: the cue is dropped without a word.
  (void)sender.send(std::move(tones));
}

CueSender FeedbackCues::cue_sender() {
  std::lock_guard lock(slot_mutex_);
  if (!slot_) {
    auto [sender, receiver] = make_cue_channel();
    slot_.emplace(std::move(sender));
    launch_player_(std::move(receiver));
  }
  return *slot_;
}

void FeedbackCues::schedule_start_cue(bool enabled, std::uint64_t session_id,
                                      std::shared_ptr<DictationView> view) {
  if (!enabled) return;
  view->cue_generation().store(session_id);
  start_detached_or_exit("vo-start-cue",
                         [self = shared_from_this(), session_id, view = std::move(view)] {
                           self->play_start_cue_later(session_id, *view);
                         });
}

void FeedbackCues::play_start_cue_later(std::uint64_t session_id, DictationView& view) {
  clock_->sleep_for(kStartCueDelay);
  if (view.cue_generation().load() != session_id) return;
  play_cue(CueKind::Start);
}

}  // namespace vo
