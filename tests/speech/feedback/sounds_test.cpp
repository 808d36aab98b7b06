// The tone source: length, envelope, waveform in single precision, gain clamping, and the
// source operations the output pulls through.

#include "speech/feedback/sounds.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vo {
namespace {

// Takes the tone by value, so the caller's tone keeps its position and may be const.
std::vector<float> all_samples(SoftTone tone) {
  std::vector<float> samples;
  while (auto sample = tone.next_sample()) samples.push_back(*sample);
  return samples;
}

// The waveform without its envelope and gain, in double precision: what the tone approximates.
double shape(std::uint64_t index, double freq_hz) {
  const double theta = 2.0 * M_PI * freq_hz * static_cast<double>(index) / 48000.0;
  return 0.82 * std::sin(theta) + 0.18 * std::sin(2.0 * theta);
}

TEST(SoftTone, StartCueToneHasItsLengthAndEnvelopeBoundaries) {
  const SoftTone tone({90, 440.0f, 0.13f});
  // 90 ms at 48 samples per millisecond.
  EXPECT_EQ(tone.total_samples(), 4320u);
  EXPECT_EQ(tone.current_frame_len(), 4320u);
  EXPECT_FLOAT_EQ(tone.total_duration_seconds(), 0.09f);

  EXPECT_EQ(tone.envelope_at(0), 0.0f);
  // The rise covers the first 8 % of the tone: 0.08 × 4320 = 345.6, so 345 is the last sample
  // below full level.
  EXPECT_LT(tone.envelope_at(345), 1.0f);  // still rising
  EXPECT_GT(tone.envelope_at(345), tone.envelope_at(344));
  EXPECT_EQ(tone.envelope_at(346), 1.0f);
  // The fall begins past 78 %: 0.78 × 4320 = 3369.6, so 3369 is the last sample at full level.
  EXPECT_EQ(tone.envelope_at(3369), 1.0f);
  EXPECT_LT(tone.envelope_at(3370), 1.0f);  // falling from here
  // Progress is the index over the total, so the last sample is at 4319 / 4320 and the envelope at
  // (1 / 4320) / 0.22, about 0.00105, not zero.
  EXPECT_NEAR(tone.envelope_at(4319), 0.00105f, 0.00001f);
  EXPECT_GT(tone.envelope_at(4319), 0.0f);

  const auto samples = all_samples(tone);
  ASSERT_EQ(samples.size(), 4320u);
  EXPECT_EQ(samples[0], 0.0f);  // exactly
  EXPECT_NE(samples[4319], 0.0f);
}

TEST(SoftTone, SamplesAreTheTwoPartialsUnderTheEnvelope) {
  const SoftTone tone({90, 440.0f, 0.13f});
  const auto samples = all_samples(tone);
  for (std::uint64_t i = 0; i < samples.size(); ++i) {
    // The envelope comes from the tone itself, so this checks only the waveform and the gain.
    const double expected = shape(i, 440.0) * 0.13 * tone.envelope_at(i);
    ASSERT_NEAR(samples[i], expected, 2e-5) << "sample " << i;
  }
  // The waveform peaks at about 0.886 of the gain where the envelope is flat.
  const float peak = *std::max_element(samples.begin() + 346, samples.begin() + 3370);
  EXPECT_NEAR(peak / 0.13f, 0.886f, 0.002f);
}

// The comparison is exact, so regrouping the float operations in the tone, even in a
// mathematically equal way, can change the last bit and fail here.
TEST(SoftTone, ComputesInSinglePrecisionInTheGivenOrder) {
  const CueTone spec{110, 659.25f, 0.14f};
  const auto samples = all_samples(SoftTone(spec));
  ASSERT_EQ(samples.size(), 5280u);
  // With 5280 samples the rise ends at 422.4 and the fall starts at 4118.4: the first three
  // indices are on the rise, 2000 and 4117 on the flat part, 5279 on the fall.
  for (std::uint64_t i : {1u, 17u, 422u, 2000u, 4117u, 5279u}) {
    const float p = static_cast<float>(i) / 5280.0f;
    const float e = p < 0.08f ? p / 0.08f : (p > 0.78f ? (1.0f - p) / 0.22f : 1.0f);
    const float theta = (static_cast<float>(i) / 48000.0f) * (659.25f * 6.2831855f);
    const float expected = (0.82f * std::sin(theta) + 0.18f * std::sin(theta + theta)) * 0.14f * e;
    EXPECT_EQ(samples[i], expected) << "sample " << i;
  }
}

// The amplitude is the gain expected after clamping to 0..1, while the tone holds the gain as
// given.
struct LengthAndGainCase {
  const char* name;
  CueTone tone;
  std::uint64_t total_samples;
  float amplitude;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const LengthAndGainCase& c, std::ostream* os) {
  *os << c.name;
}

class SoftToneLengthAndGain : public testing::TestWithParam<LengthAndGainCase> {};

TEST_P(SoftToneLengthAndGain, IsClampedAsExpected) {
  const auto& c = GetParam();
  const SoftTone tone(c.tone);
  EXPECT_EQ(tone.total_samples(), c.total_samples);
  EXPECT_EQ(tone.amplitude(), c.amplitude);
  const auto samples = all_samples(tone);
  ASSERT_EQ(samples.size(), c.total_samples);
  EXPECT_EQ(samples[0], 0.0f);
  const float peak =
      std::fabs(*std::max_element(samples.begin(), samples.end(),
                                  [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
  // Only an upper bound, as a very short tone may never reach the waveform's peak; the single
  // sample of the zero-length case is 0. The small term allows for rounding.
  EXPECT_LE(peak, 0.887f * c.amplitude + 1e-7f);
  if (c.amplitude == 0.0f) {
    EXPECT_EQ(peak, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftToneLengthAndGain,
    testing::Values(LengthAndGainCase{"ZeroDurationStillOneSample", {0, 440.0f, 0.13f}, 1, 0.13f},
                    LengthAndGainCase{"OneMillisecond", {1, 440.0f, 0.13f}, 48, 0.13f},
                    LengthAndGainCase{"GainAboveOnePlaysAtOne", {70, 440.0f, 1.7f}, 3360, 1.0f},
                    LengthAndGainCase{"NegativeGainIsSilent", {70, 440.0f, -0.3f}, 3360, 0.0f},
                    LengthAndGainCase{"LongestCue", {140, 196.0f, 0.09f}, 6720, 0.09f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoftTone, SkippingComputesTheSamplesItPasses) {
  SoftTone skipped({85, 523.25f, 0.12f});
  skipped.skip(1000);
  // 85 ms make 4080 samples, and the frame length counts those still to come.
  EXPECT_EQ(skipped.current_frame_len(), 4080u - 1000u);
  const auto reference = all_samples(SoftTone({85, 523.25f, 0.12f}));
  // Compares an optional with a float, so a tone that had already ended would fail too.
  EXPECT_EQ(skipped.next_sample(), reference[1000]);

  // 3079 samples are left here, so the skip has to stop at the end and not wrap the remaining
  // count.
  skipped.skip(1'000'000);  // past the end
  EXPECT_EQ(skipped.current_frame_len(), 0u);
  EXPECT_FALSE(skipped.next_sample());
  EXPECT_EQ(skipped.channels(), 1);
  EXPECT_EQ(skipped.sample_rate(), 48000u);
}

}  // namespace
}  // namespace vo
