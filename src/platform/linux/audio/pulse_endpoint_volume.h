#pragma once
// The endpoint volume on the sound server (PulseAudio, or PipeWire's PulseAudio service). The
// output is a sink, the microphone a source other than the monitor of an output; the master level
// is the loudest channel's volume over the server's nominal volume, which is the percentage the
// sound settings show.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/endpoint_volume.h"

namespace vo {

// The device name that stands for whichever device is the server's default at the time of a call.
inline constexpr std::string_view kDefaultEndpointDevice = "default";

// The calls run on the recording start and stop paths (the keyboard hook's thread among them), so
// a server that does not answer must not hold them up for long: connecting and each request wait
// at most this long.
inline constexpr std::chrono::milliseconds kEndpointTimeLimit{1000};

// Acts on the named sink and source (the server's identifiers), or on the defaults. Connects
// lazily, on the first call, and again after the server went away.
std::shared_ptr<EndpointVolume> make_pulse_endpoint_volume(
    std::string output_device = std::string(kDefaultEndpointDevice),
    std::string input_device = std::string(kDefaultEndpointDevice),
    std::string application_name = "Velmora Ondrel",
    std::chrono::milliseconds time_limit = kEndpointTimeLimit);

}  // namespace vo
