#include "speech/feedback/sounds_player.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "common/threads.h"

namespace vo {
namespace {

// A tone that has not played this long past its own length is given up: the output has stalled
// (a server that went away no longer pulls samples), and the player must not hang on it.
constexpr std::chrono::seconds kStallAllowance{2};

// The tone being played, shared between the player thread and the output's fill callback, which
// runs on the audio library's thread and pulls the samples as the device needs them.
class TonePlayback {
 public:
  void fill(std::span<float> out) {
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      for (float& sample : out) {
        std::optional<float> next;
        if (tone_) next = tone_->next_sample();
        sample = next.value_or(0.0f);
        // Done as soon as the last sample is out, not at the next request.
        if (tone_ && tone_->current_frame_len() == 0) {
          tone_.reset();
          ended = true;
        }
      }
    }
    if (ended) played_.notify_all();
  }

  void begin(SoftTone tone) {
    std::lock_guard lock(mutex_);
    tone_.emplace(tone);
  }

  // True once the fill callback has taken the tone's last sample; false when it did not within
  // `timeout`, and then the tone is dropped.
  bool wait_until_played(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    if (played_.wait_for(lock, timeout, [&] { return !tone_.has_value(); })) return true;
    tone_.reset();
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable played_;
  std::optional<SoftTone> tone_;
};

std::chrono::nanoseconds play_allowance(const SoftTone& tone) {
  return std::chrono::nanoseconds(tone.total_samples() * 1'000'000'000 / SoftTone::kSampleRate) +
         kStallAllowance;
}

}  // namespace

void run_cue_player(CueReceiver receiver, AudioHost& host, const Clock& clock) {
  auto playback = std::make_shared<TonePlayback>();
  auto output = host.open_output_stream([playback](std::span<float> out) { playback->fill(out); },
                                        // A stream error is not the user's concern: a stalled
                                        // output gives up each tone after its allowance.
                                        [](const std::string&) {});
  if (!output) return;
  if (!(*output)->start()) return;
  // Open but paused between cues, so that a silent output costs no wake-ups.
  (*output)->pause();

  while (std::optional<CueTones> tones = receiver.receive()) {
    (*output)->start();
    bool first = true;
    for (const CueTone& tone : *tones) {
      if (!first) clock.sleep_for(kCueToneGap);
      first = false;
      SoftTone source(tone);
      const auto allowance = play_allowance(source);
      playback->begin(source);
      playback->wait_until_played(allowance);
    }
    (*output)->pause();
  }
}

CuePlayerLauncher detached_cue_player(std::shared_ptr<AudioHost> host,
                                      std::shared_ptr<const Clock> clock) {
  return [host = std::move(host), clock = std::move(clock)](CueReceiver receiver) {
    start_detached_or_exit("vo-cue-player",
                           [host, clock, receiver = std::move(receiver)]() mutable {
                             run_cue_player(std::move(receiver), *host, *clock);
                           });
  };
}

}  // namespace vo
