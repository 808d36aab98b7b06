#pragma once
// The services the microphone code runs on: the audio host and the clock of its waits. Start-up
// installs the real ones once (`set_mic_services`); tests install doubles and virtual time.
// Until something is installed the host has no devices and the clock is the real one.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/audio_host.h"

namespace vo {

struct MicClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::duration)> sleep;
};

MicClock real_mic_clock();

struct MicServices {
  std::shared_ptr<AudioHost> host;
  MicClock clock;
};

// Replaces the process-wide services; callable from any thread (operations already running keep
// the services they started with).
void set_mic_services(MicServices services);
MicServices mic_services();

}  // namespace vo
