/*
 * Visits the variant of sample buffers once per call, so one generic lambda serves each sample
 * type through the sample_to_float overloads, either to mix frames down to mono or to find the
 * loudest single sample.
 */
#include "speech/capture/sample_convert.h"

#include <algorithm>
#include <cmath>

namespace vo {

std::vector<float> to_mono_float(const CapturedSamples& samples, std::uint16_t channels) {
  return std::visit(
      [channels](auto span) {
        std::vector<float> mono;
        // Zero channels takes this path too; below, it would divide by zero.
        if (channels <= 1) {
          mono.reserve(span.size());
          for (auto s : span) mono.push_back(sample_to_float(s));
          return mono;
        }
        const float divisor = static_cast<float>(channels);
        // Rounded up to count a short last frame: 7 samples in 2 channels reserve (7 + 1) / 2 = 4.
        mono.reserve((span.size() + channels - 1) / channels);
        for (std::size_t frame = 0; frame < span.size(); frame += channels) {
          const std::size_t frame_end = std::min(span.size(), frame + channels);
          float sum = 0.0f;
          for (std::size_t i = frame; i < frame_end; ++i) sum += sample_to_float(span[i]);
          mono.push_back(sum / divisor);
        }
        return mono;
      },
      samples);
}

float peak_level(const CapturedSamples& samples) {
  return std::visit(
      [](auto span) {
        float peak = 0.0f;
        for (auto s : span) {
          const float magnitude = std::fabs(sample_to_float(s));
          if (magnitude > peak) peak = magnitude;  // false for NaN
        }
        return peak;
      },
      samples);
}

}  // namespace vo
