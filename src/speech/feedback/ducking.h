#pragma once
// Output ducking and the microphone mute test. While the user dictates, the default output (and
// with it whatever media plays) is turned down to 12 % of full scale, and the earlier level is put
// back when the recording ends; before a recording starts, the default microphone's mute switch is
// read so that the user is asked to unmute instead of recording silence.
//
// Every failure is silent: a lowering that fails leaves the output untouched and nothing saved, a
// restore that fails loses the saved level, a mute test that fails answers false.
//
// A lowering and a restore never act on the endpoint at the same time as if the other had not
// happened: a restore at the end of a recording (stop, cancel, a failed start, or quitting) also
// cancels every lowering scheduled before it, including one that is already under way, which
// then puts the level it lowered back itself.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/endpoint_volume.h"
#include "speech/dictation_view.h"

namespace vo {

// The ducking level: a master level, not decibels.
inline constexpr float kDuckedOutputLevel = 0.12f;
// How long after the start of a recording the output is lowered.
inline constexpr std::chrono::milliseconds kDuckingDelay{320};
// How long quitting waits for a lowering under way to finish (and undo itself).
inline constexpr std::chrono::seconds kQuitWaitForLowering{2};

class OutputDucking : public std::enable_shared_from_this<OutputDucking> {
 public:
  // `endpoint` null: no endpoint, every operation fails silently. `clock` times the delay.
  OutputDucking(std::shared_ptr<EndpointVolume> endpoint, std::shared_ptr<const Clock> clock);
  OutputDucking(const OutputDucking&) = delete;
  OutputDucking& operator=(const OutputDucking&) = delete;

  // Lowers the output to kDuckedOutputLevel when it is louder and remembers the level it had (also
  // when it was not louder). Does nothing while a level is saved or another lowering is under way.
  void duck_output_volume();

  // The restore at the end of a recording: puts the saved level back and empties the slot (the
  // level is lost when writing it fails); touches no endpoint when nothing is saved. Lowerings
  // scheduled before this call no longer happen.
  void restore_output_volume();

  // The restore before a cue: like restore_output_volume, but lowerings still to come stay due.
  void restore_before_cue();

  // For the shell on its way out: waits (bounded) for a lowering under way, restores, and lets no
  // later lowering happen.
  void restore_output_volume_on_quit();

  // True only when the default microphone reports that it is muted.
  bool is_microphone_muted();

  // Starts a detached thread that runs duck_output_after_delay; the process ends when the thread
  // cannot be created. Called right before the recorder starts, so the delay counts from there.
  void schedule_output_ducking(std::shared_ptr<DictationView> view);

  // Thread body: sleeps kDuckingDelay, then lowers the output when the dictation is recording and
  // no end-of-recording restore has run since `restores_seen` (a value of restores_so_far()).
  void duck_output_after_delay(const DictationView& view, std::uint64_t restores_seen);

  // The number of end-of-recording restores so far.
  std::uint64_t restores_so_far() const;
  // The level saved by the lowering, if any.
  std::optional<float> saved_output_volume() const;

 private:
  void lower_unless_restored_since(std::uint64_t restores_seen);
  void write_level(float level);

  const std::shared_ptr<EndpointVolume> endpoint_;
  const std::shared_ptr<const Clock> clock_;

  mutable std::mutex mutex_;  // held only to look at or change the fields below
  std::condition_variable lowering_done_;
  std::optional<float> saved_;
  bool lowering_ = false;
  bool closed_ = false;
  std::uint64_t restores_ = 0;
};

}  // namespace vo
