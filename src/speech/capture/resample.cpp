// Linear interpolation to 16 kHz. The lengths and values are part of the contract (live chunks
// and whole takes must cut the same samples), so this stays plain double/float arithmetic rather
// than a resampling library.

#include <cmath>

#include "speech/capture/recorder.h"
#include "speech/capture/resample_point.h"
#include "speech/capture/sample_convert.h"

namespace vo {

std::vector<std::int16_t> resample_to_16k(std::span<const float> samples, std::uint32_t rate) {
  std::vector<std::int16_t> out;
  // A rate of 0 has no meaningful interpolation (and would divide by zero).
  if (samples.empty() || rate == 0) return out;
  if (rate == kUploadRate) {
    out.reserve(samples.size());
    for (float x : samples) out.push_back(float_to_i16(x));
    return out;
  }

  const double ratio = static_cast<double>(kUploadRate) / static_cast<double>(rate);
  const auto length =
      static_cast<std::size_t>(std::round(static_cast<double>(samples.size()) * ratio));
  out.resize(length);
  const std::size_t last = samples.size() - 1;
  for (std::size_t i = 0; i < length; ++i) {
    const auto [k, frac] = resample_point(i, ratio);
    float a = 0.0f;
    float b = 0.0f;
    if (k < last) {
      a = samples[k];
      b = samples[k + 1];
    } else {
      a = k == last ? samples[k] : 0.0f;  // past the end: 0; the last sample is held
      b = a;
    }
    out[i] = interpolate(a, b, frac);
  }
  return out;
}

}  // namespace vo
