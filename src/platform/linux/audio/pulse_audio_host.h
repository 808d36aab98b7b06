#pragma once
// The audio host on the sound server (PulseAudio or PipeWire): microphones are the server's
// sources other than monitors of outputs, named by the description the sound settings show.
// Captured audio arrives in fragments of about 20 ms.

#include <memory>
#include <string>

#include "platform/audio_host.h"

namespace vo {

// Connects lazily, on the first request, and again after the server went away.
std::shared_ptr<AudioHost> make_pulse_audio_host(std::string application_name = "Velmora Ondrel");

}  // namespace vo
