#pragma once
// One output sample of the linear interpolation to 16 kHz, shared by the resampler of a whole
// take and the one that follows a growing chunk, so that both compute it the same way.

#include <cstddef>
#include <cstdint>

#include "speech/capture/sample_convert.h"
#include "speech/upload/upload_audio.h"

namespace vo {

// Where output sample `i` falls in the input: the input sample before it and the fraction
// towards the next one.
struct ResamplePoint {
  std::size_t k = 0;
  float frac = 0.0f;
};

inline ResamplePoint resample_point(std::size_t i, double ratio) {
  const double position = static_cast<double>(i) / ratio;
  // position is never negative, so truncation is its floor.
  const auto k = static_cast<std::size_t>(position);
  return {k, static_cast<float>(position - static_cast<double>(k))};
}

// The output between input samples a and b.
inline std::int16_t interpolate(float a, float b, float frac) {
  return float_to_i16((b - a) * frac + a);
}

}  // namespace vo
