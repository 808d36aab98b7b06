// Captured samples to float and channel mixing, as the data callback collects them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speech/capture/sample_convert.h"

namespace vo {
namespace {

// Checks how captured samples become floats, how interleaved frames become mono, and how the peak
// is taken. CapturedSamples wraps a span whose element type selects the conversion, and
// to_mono_float and peak_level both accept it. Signed samples are divided by 32767, so -32768
// lands slightly below -1 and is not clamped. The spans own nothing, so each test keeps its vector
// alive across the call.
TEST(SampleConversion, SixteenBitSigned) {
  EXPECT_FLOAT_EQ(sample_to_float(std::int16_t{-32768}), -1.0000305f);
  EXPECT_EQ(sample_to_float(std::int16_t{-32767}), -1.0f);
  EXPECT_EQ(sample_to_float(std::int16_t{32767}), 1.0f);
  EXPECT_EQ(sample_to_float(std::int16_t{0}), 0.0f);
  EXPECT_FLOAT_EQ(sample_to_float(std::int16_t{16384}), 0.50001526f);
}

// The unsigned range is centred on 32767.5, so no sample maps to exactly zero: 32768 gives 0.5 /
// 32767.5, about 0.0000153.
TEST(SampleConversion, SixteenBitUnsigned) {
  EXPECT_EQ(sample_to_float(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{65535}), 1.0f);
  EXPECT_NEAR(sample_to_float(std::uint16_t{32768}), 0.0000153f, 1e-7f);
  EXPECT_GT(sample_to_float(std::uint16_t{32768}), 0.0f);
}

struct MixCase {
  const char* name;
  std::vector<float> interleaved;
  std::uint16_t channels;
  std::vector<float> mono;

  friend void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }
};

class ChannelMixing : public testing::TestWithParam<MixCase> {};

TEST_P(ChannelMixing, MixesFramesToMono) {
  const auto& c = GetParam();
  EXPECT_EQ(to_mono_float(CapturedSamples{std::span<const float>(c.interleaved)}, c.channels),
            c.mono);
}

// Each frame is averaged: (0.5 + 0.25) / 2 = 0.375. The three-channel results are written as float
// divisions because the comparison is exact and a decimal literal could differ in the last bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelMixing,
    testing::Values(MixCase{"MonoUnchanged", {0.1f, -0.2f, 3.0f}, 1, {0.1f, -0.2f, 3.0f}},
                    MixCase{"StereoHalf", {1.0f, 0.0f}, 2, {0.5f}},
                    MixCase{"StereoFrames", {0.5f, 0.25f, -1.0f, 1.0f}, 2, {0.375f, 0.0f}},
                    // A short last frame is still divided by the full channel count.
                    MixCase{"ThreeChannelsSevenSamples",
                            {0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, 0.9f},
                            3,
                            {(0.3f + 0.3f + 0.3f) / 3.0f, 0.6f / 3.0f, 0.9f / 3.0f}},
                    MixCase{"Empty", {}, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second frame is 1.0 and 0.0, averaging to exactly 0.5. Averaging the integers first would
// give 16383 or 16383.5 before scaling, and the truncated one would miss 0.5.
TEST(ChannelMixing, ConvertsBeforeMixing) {
  const std::vector<std::int16_t> stereo{32767, -32767, 32767, 0};
  EXPECT_EQ(to_mono_float(CapturedSamples{std::span<const std::int16_t>(stereo)}, 2),
            (std::vector<float>{0.0f, 0.5f}));
  const std::vector<std::uint16_t> unsigned_stereo{65535, 65535};
  EXPECT_EQ(to_mono_float(CapturedSamples{std::span<const std::uint16_t>(unsigned_stereo)}, 2),
            (std::vector<float>{1.0f}));
}

// No channel count is passed, so every sample counts by itself. NaN samples are passed over, an
// empty block has peak 0, and values above 1 are reported unclamped.
TEST(PeakLevel, LargestMagnitudeWithoutMixing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    std::vector<float> samples;
    float peak;
  };
  for (const Row& row : {Row{{}, 0.0f}, Row{{0.1f, -0.7f, 0.3f}, 0.7f}, Row{{1.5f}, 1.5f},
                         Row{{nan, 0.2f, nan}, 0.2f}, Row{{0.0f, 0.0f}, 0.0f}}) {
    EXPECT_EQ(peak_level(CapturedSamples{std::span<const float>(row.samples)}), row.peak);
  }
  // The magnitude has to be taken after conversion to float, since 32768 does not fit in a signed
  // 16-bit sample.
  const std::vector<std::int16_t> i16{-32768, 100};
  EXPECT_FLOAT_EQ(peak_level(CapturedSamples{std::span<const std::int16_t>(i16)}), 1.0000305f);
}

}  // namespace
}  // namespace vo
