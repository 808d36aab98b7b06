// Linear interpolation to 16 kHz. The lengths and values are part of the contract (live chunks
// and whole takes must cut the same samples), so this stays plain double/float arithmetic rather
// than a resampling library.

#include <cmath>

#include "speech/recorder.h"
#include "speech/sample_convert.h"

namespace vo {

namespace {
constexpr std::uint32_t kTargetRate = 16000;
}

std::vector<std::int16_t> resample_to_16k(std::span<const float> samples, std::uint32_t rate) {
  std::vector<std::int16_t> out;
  // A rate of 0 has no meaningful interpolation (and would divide by zero).
  if (samples.empty() || rate == 0) return out;
  if (rate == kTargetRate) {
    out.reserve(samples.size());
    for (float x : samples) out.push_back(float_to_i16(x));
    return out;
  }

  const double ratio = static_cast<double>(kTargetRate) / static_cast<double>(rate);
  const auto length =
      static_cast<std::size_t>(std::round(static_cast<double>(samples.size()) * ratio));
  out.resize(length);
  const std::size_t last = samples.size() - 1;
  for (std::size_t i = 0; i < length; ++i) {
    const double position = static_cast<double>(i) / ratio;
    // position is never negative, so truncation is its floor.
    const auto k = static_cast<std::size_t>(position);
    const auto frac = static_cast<float>(position - static_cast<double>(k));
    float a = 0.0f;
    float b = 0.0f;
    if (k < last) {
      a = samples[k];
      b = samples[k + 1];
    } else {
      a = k == last ? samples[k] : 0.0f;  // past the end: 0; the last sample is held
      b = a;
    }
    out[i] = float_to_i16((b - a) * frac + a);
  }
  return out;
}

}  // namespace vo
