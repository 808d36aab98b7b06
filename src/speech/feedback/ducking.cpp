#include "speech/feedback/ducking.h"

#include <utility>

#include "common/threads.h"

namespace vo {

OutputDucking::OutputDucking(std::shared_ptr<EndpointVolume> endpoint,
                             std::shared_ptr<const Clock> clock)
    : endpoint_(std::move(endpoint)), clock_(std::move(clock)) {}

void OutputDucking::duck_output_volume() {
  lower_unless_restored_since(restores_so_far());
}

void OutputDucking::lower_unless_restored_since(std::uint64_t restores_seen) {
  {
    std::lock_guard lock(mutex_);
    // A saved level means the output is already lowered and not yet restored.
    if (closed_ || saved_ || lowering_ || restores_ != restores_seen) return;
    lowering_ = true;
  }
  auto finish = [this] {
    {
      std::lock_guard lock(mutex_);
      lowering_ = false;
    }
    lowering_done_.notify_all();
  };
  if (!endpoint_) return finish();
  auto level = endpoint_->output_master_level();
  if (!level) return finish();
  const bool lowered = *level > kDuckedOutputLevel;
  if (lowered && !endpoint_->set_output_master_level(kDuckedOutputLevel)) return finish();

  bool undone = false;
  {
    std::lock_guard lock(mutex_);
    undone = closed_ || restores_ != restores_seen;
    if (!undone) saved_ = *level;
  }
  // The recording ended while the output was being lowered: its restore found nothing saved, so
  // the level goes back from here.
  if (undone && lowered) write_level(*level);
  finish();
}

void OutputDucking::restore_output_volume() {
  std::optional<float> saved;
  {
    std::lock_guard lock(mutex_);
    ++restores_;
    saved = std::exchange(saved_, std::nullopt);
  }
  if (saved) write_level(*saved);
}

void OutputDucking::restore_before_cue() {
  std::optional<float> saved;
  {
    std::lock_guard lock(mutex_);
    saved = std::exchange(saved_, std::nullopt);
  }
  if (saved) write_level(*saved);
}

void OutputDucking::restore_output_volume_on_quit() {
  std::optional<float> saved;
  {
    std::unique_lock lock(mutex_);
    closed_ = true;
    ++restores_;
    lowering_done_.wait_for(lock, kQuitWaitForLowering, [&] { return !lowering_; });
    saved = std::exchange(saved_, std::nullopt);
  }
  if (saved) write_level(*saved);
}

bool OutputDucking::is_microphone_muted() {
  if (!endpoint_) return false;
  // An unreadable microphone counts as not muted; the recorder reports its own errors.
  return endpoint_->input_muted().value_or(false);
}

void OutputDucking::schedule_output_ducking(std::shared_ptr<DictationView> view) {
  const std::uint64_t restores_seen = restores_so_far();
  start_detached_or_exit("vo-duck-output",
                         [self = shared_from_this(), view = std::move(view), restores_seen] {
                           self->duck_output_after_delay(*view, restores_seen);
                         });
}

void OutputDucking::duck_output_after_delay(const DictationView& view,
                                            std::uint64_t restores_seen) {
  clock_->sleep_for(kDuckingDelay);
  // No session id is compared: whatever recording is in progress now is ducked, unless a
  // recording ended (and restored) since this was scheduled.
  if (view.phase() != Phase::Recording) return;
  lower_unless_restored_since(restores_seen);
}

std::uint64_t OutputDucking::restores_so_far() const {
  std::lock_guard lock(mutex_);
  return restores_;
}

std::optional<float> OutputDucking::saved_output_volume() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

void OutputDucking::write_level(float level) {
  if (!endpoint_) return;
  // A failed write loses the level: there is nobody to tell and nothing better to do.
  (void)endpoint_->set_output_master_level(level);
}

}  // namespace vo
