#pragma once
// The level preview: a capture stream of its own that only measures the chosen microphone's peak
// level for the settings page. It shares `mic_busy` with the recorder, so it never runs while a
// recording does. At most one preview runs in the process.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "platform/audio_host.h"

namespace vo {

// The preview's peak level (0 to 1) as the bit pattern of a 32-bit float: raised by the meter,
// decayed by each read, 0 after every stop.
extern std::atomic<std::uint32_t> preview_level;

// Stops a running preview first, then opens `device_name` (empty: the default device); blocks
// up to 400 ms. Errors: "Microphone is busy", "No default microphone found",
// "Mic config error: {}", "Mic preview thread: {}", "Could not open microphone",
// "Microphone did not start in time".
Status start_preview_stream(std::string_view device_name);

// Stops and joins a running preview and frees the microphone; then sets the level to 0 in any
// case. Never fails.
void stop_preview_stream();

// The level read of the `mic_preview_level` command: returns the current value and leaves 0.78
// of it.
float read_preview_level();

// The meter's update for one captured buffer: the level becomes the larger of itself and the
// buffer's peak limited to 0..1.
void raise_preview_level(const CapturedSamples& samples);

}  // namespace vo
