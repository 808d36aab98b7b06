#include "speech/capture/streaming_resample.h"

#include <cmath>

#include "speech/capture/resample_point.h"

namespace vo {
namespace {

// Inputs no output needs any more are dropped in batches of at least this many.
constexpr std::size_t kDropAtLeast = 4096;

std::uint64_t output_length(std::uint64_t inputs, double ratio) {
  return static_cast<std::uint64_t>(std::round(static_cast<double>(inputs) * ratio));
}

}  // namespace

StreamingResampler::StreamingResampler(std::uint32_t rate)
    : rate_(rate),
      ratio_(rate == 0 ? 0.0 : static_cast<double>(kUploadRate) / static_cast<double>(rate)) {}

void StreamingResampler::push(std::span<const float> input, std::vector<std::int16_t>& out) {
  if (rate_ == 0 || input.empty()) return;
  inputs_ += input.size();
  if (rate_ == kUploadRate) {
    for (const float x : input) out.push_back(float_to_i16(x));
    produced_ = inputs_;
    return;
  }
  window_.insert(window_.end(), input.begin(), input.end());
  // An output is final once both inputs around it are there; the length so far never shrinks.
  const std::uint64_t length = output_length(inputs_, ratio_);
  while (produced_ < length) {
    const auto [k, frac] = resample_point(static_cast<std::size_t>(produced_), ratio_);
    if (k + 1 >= inputs_) break;
    out.push_back(interpolate(input_at(k), input_at(k + 1), frac));
    ++produced_;
  }
  const std::uint64_t needed = resample_point(static_cast<std::size_t>(produced_), ratio_).k;
  if (needed > window_start_ + kDropAtLeast) {
    const std::uint64_t drop = std::min<std::uint64_t>(needed, inputs_) - window_start_;
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
    window_start_ += drop;
  }
}

void StreamingResampler::finish(std::vector<std::int16_t>& out) {
  if (rate_ == 0 || rate_ == kUploadRate || inputs_ == 0) return;
  const std::uint64_t length = output_length(inputs_, ratio_);
  const std::uint64_t last = inputs_ - 1;
  for (; produced_ < length; ++produced_) {
    const auto [k, frac] = resample_point(static_cast<std::size_t>(produced_), ratio_);
    float a = 0.0f;
    float b = 0.0f;
    if (k < last) {
      a = input_at(k);
      b = input_at(k + 1);
    } else {
      a = k == last ? input_at(k) : 0.0f;  // past the end: 0; the last sample is held
      b = a;
    }
    out.push_back(interpolate(a, b, frac));
  }
}

}  // namespace vo
