#pragma once
// The process-wide feedback cues and output ducking that the dictation session and the shell
// call. Start-up installs the services they run on (`set_feedback_services`), before the shell's
// setup warms the cue player up with `cue_sender`; every call takes the services installed at
// that moment, except the cue player, which keeps the output it opened when it started.

#include <cstdint>
#include <memory>

#include "platform/audio_host.h"
#include "platform/clock.h"
#include "platform/endpoint_volume.h"
#include "speech/dictation_view.h"
#include "speech/feedback/sounds.h"
#include "speech/feedback/sounds_channel.h"

namespace vo {

struct FeedbackServices {
  std::shared_ptr<AudioHost> output;                // plays the cues; null: no output
  std::shared_ptr<EndpointVolume> endpoint_volume;  // null: no endpoint (never ducked, not muted)
  std::shared_ptr<const Clock> clock;               // null: the real clock
};

// Callable from any thread.
void set_feedback_services(FeedbackServices services);

// Cues. Callers ask for a cue only when sound effects are on; the start cue's scheduling takes
// the switch itself.
void play_cue(CueKind kind);
CueSender cue_sender();
void schedule_start_cue(bool enabled, std::uint64_t session_id,
                        std::shared_ptr<DictationView> view);
void play_start_cue_later(std::uint64_t session_id, DictationView& view);

// Ducking and the mute test.
void duck_output_volume();
// Called at the end of a recording (stop, cancel, failed start) when media is lowered while
// recording.
void restore_output_volume();
// Called by the shell as it quits, so that the output is not left lowered.
void restore_output_volume_on_quit();
bool is_microphone_muted();
void schedule_output_ducking(std::shared_ptr<DictationView> view);

}  // namespace vo
