#pragma once
// The master level of the default output and the mute switch of the default microphone, as the
// system's sound settings show them. Nothing is cached between calls: every call finds the
// device that is the default at that moment, acts on it and lets it go, so a change of the
// default device between two calls is followed.
//
// Threading: every function may be called from any thread. A call blocks while it talks to the
// sound system, at most for a bounded time, and then fails.

#include "common/result.h"

namespace vo {

class EndpointVolume {
 public:
  virtual ~EndpointVolume() = default;

  // The output's master level: 0.0 is silent and 1.0 the device's nominal full level (a level
  // above 1.0 is an amplified output). With channels at different levels, the loudest channel's.
  virtual Result<float> output_master_level() = 0;
  // Moves the master level to `level` (from 0.0) by scaling every channel alike, so the balance
  // between the channels stays.
  virtual Status set_output_master_level(float level) = 0;
  // Whether the default microphone's mute switch is on. Fails when there is no microphone.
  virtual Result<bool> input_muted() = 0;
};

}  // namespace vo
