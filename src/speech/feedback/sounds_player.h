#pragma once
// The cue player: the one thread that plays every cue, on one output stream that it opens when it
// starts and holds until the process ends. Lists play strictly one after another in arrival
// order; a new cue never cuts the one that is playing.

#include <functional>
#include <memory>

#include "platform/audio_host.h"
#include "platform/clock.h"
#include "speech/feedback/sounds_channel.h"

namespace vo {

// Silence between two tones of one cue (on top of the output's own latency).
inline constexpr std::chrono::milliseconds kCueToneGap{12};

// Plays what arrives on `receiver` until every sender is gone. When the output cannot be opened
// it returns at once without a word, dropping the receiver, so that every later send fails and
// cues stay silent. `clock` times the gap between tones.
void run_cue_player(CueReceiver receiver, AudioHost& host, const Clock& clock);

// Starts the cue player that owns `receiver` on a thread of its own.
using CuePlayerLauncher = std::function<void(CueReceiver)>;

// Runs `run_cue_player` on a detached thread with `host` and `clock`; the process ends when the
// thread cannot be created.
CuePlayerLauncher detached_cue_player(std::shared_ptr<AudioHost> host,
                                      std::shared_ptr<const Clock> clock);

}  // namespace vo
