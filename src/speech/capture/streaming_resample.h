#pragma once
// resample_to_16k for input that arrives piece by piece: each output sample is given out as soon
// as no later input can change it, and `finish` gives the rest once the input is complete. All
// outputs together equal resample_to_16k of all the input, sample for sample.

#include <cstdint>
#include <span>
#include <vector>

namespace vo {

class StreamingResampler {
 public:
  explicit StreamingResampler(std::uint32_t rate);

  // Takes the next input samples and appends the outputs that are now final to `out`.
  void push(std::span<const float> input, std::vector<std::int16_t>& out);
  // After the last input: appends the outputs still missing.
  void finish(std::vector<std::int16_t>& out);

  std::uint64_t inputs() const { return inputs_; }

 private:
  float input_at(std::uint64_t index) const {
    return window_[static_cast<std::size_t>(index - window_start_)];
  }

  const std::uint32_t rate_;
  const double ratio_;
  std::vector<float> window_;  // the inputs from `window_start_` on
  std::uint64_t window_start_ = 0;
  std::uint64_t inputs_ = 0;
  std::uint64_t produced_ = 0;
};

}  // namespace vo
