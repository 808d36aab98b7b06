/*
 * Makes recordings whose length is set by a clock: each opens a slot local to the call, sleeps on
 * the microphone services' clock, and then either encodes the take or discards it.
 */
#include "speech/capture/timed_recording.h"

#include <cmath>
#include <thread>

namespace vo {

namespace {
using namespace std::chrono_literals;
constexpr auto kPrewarmDelay = 5s;
constexpr auto kPrewarmHold = 80ms;
}  // namespace

Result<RecordedAudio> record_for_seconds(std::string_view device_name, float seconds) {
  std::optional<Recording> slot;
  if (auto started = start_recording(slot, device_name); !started) return fail(started.error());
  // Tested before the cast, because converting NaN or infinity to a whole number of nanoseconds is
  // undefined.
  if (std::isfinite(seconds) && seconds > 0.0f) {
    mic_services().clock->sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<float>(seconds)));
  }
  return stop_recording(slot, true);
}

void prewarm_microphone_later(std::string device_name) {
  mic_services().clock->sleep_for(kPrewarmDelay);
  try {
    // The thread takes the name by move, since this function returns while it may still be
    // running.
    std::thread([name = std::move(device_name)]() mutable {
      prewarm_microphone(std::move(name));
    }).detach();
  } catch (const std::system_error&) {
    // Nothing depends on the pre-warm; a thread that cannot start is skipped.
  }
}

void prewarm_microphone(std::string device_name) {
  std::optional<Recording> slot;
  if (!start_recording(slot, device_name)) return;
  mic_services().clock->sleep_for(kPrewarmHold);
  discard_recording(slot);
}

}  // namespace vo
