#pragma once
// The services the microphone code runs on: the audio host and the clock of its waits. Start-up
// installs the real ones once (`set_mic_services`); tests install doubles and virtual time.
// Until something is installed the host has no devices and the clock is the real one.

#include <memory>

#include "platform/audio_host.h"
#include "platform/clock.h"

namespace vo {

struct MicServices {
  std::shared_ptr<AudioHost> host;
  std::shared_ptr<const Clock> clock;
};

// Replaces the process-wide services (a null member keeps the built-in stand-in); callable from
// any thread. Operations already running keep the services they started with.
void set_mic_services(MicServices services);
MicServices mic_services();

}  // namespace vo
