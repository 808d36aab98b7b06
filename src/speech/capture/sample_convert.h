#pragma once
// Conversions of captured samples to 32-bit float, as the recorder and the level meter collect
// them. All arithmetic is 32-bit float.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio_host.h"

namespace vo {

// s / 32767, not clamped: -32768 gives -1.0000305.
inline float sample_to_float(std::int16_t s) {
  return static_cast<float>(s) / 32767.0f;
}
// (u / 65535) * 2 - 1: 0 gives -1, 65535 gives 1.
inline float sample_to_float(std::uint16_t u) {
  return static_cast<float>(u) / 65535.0f * 2.0f - 1.0f;
}
inline float sample_to_float(float f) {
  return f;
}

// The buffer converted to float and mixed to mono: each frame of `channels` samples becomes their
// sum (added in order) divided by `channels`; a short last frame is still divided by `channels`.
std::vector<float> to_mono_float(const CapturedSamples& samples, std::uint16_t channels);

// The largest absolute converted sample of the buffer (channels not mixed, NaN passed over); 0 for
// an empty buffer.
float peak_level(const CapturedSamples& samples);

// Clamped to -1..1, times 32767, truncated toward zero; NaN gives 0.
inline std::int16_t float_to_i16(float x) {
  if (std::isnan(x)) return 0;
  x = std::clamp(x, -1.0f, 1.0f);
  return static_cast<std::int16_t>(x * 32767.0f);
}

}  // namespace vo
