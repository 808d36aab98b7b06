// Resampling to 16 kHz: output lengths, the interpolated values and the 16-bit conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speech/capture/recorder.h"
#include "speech/capture/sample_convert.h"

namespace vo {
namespace {

// Drives resample_to_16k and float_to_i16 through tables of inputs with exact expected output.
// Each table row becomes a named test that compares the whole output vector, so a wrong length
// fails as surely as a wrong value. The plain tests then check lengths at common rates, a constant
// signal at a fractional step, and the sample conversion alone. The expected numbers follow from
// scaling by 32767 and truncating toward zero, which is why 0.5 gives 16383 and not 16384.
struct ResampleCase {
  const char* name;
  std::vector<float> input;
  std::uint32_t rate;
  std::vector<std::int16_t> expected;

  friend void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.name; }
};

class ResampleTable : public testing::TestWithParam<ResampleCase> {};

TEST_P(ResampleTable, GivesTheExpectedSamples) {
  const auto& c = GetParam();
  EXPECT_EQ(resample_to_16k(c.input, c.rate), c.expected);
}

const float kNan = std::numeric_limits<float>::quiet_NaN();

// Output i is read at input position i * rate / 16000. At 24 kHz the second output lies at 1.5,
// halfway between 0.5 and 1.0, so 0.75 * 32767 = 24575.25 becomes 24575. At 8 kHz the last
// position is 1.5, past the final sample.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResampleTable,
    testing::Values(ResampleCase{"Empty", {}, 48000, {}},
                    // 1/3 of a sample is nearer to 0: nothing comes out.
                    ResampleCase{"OneSampleAt48k", {0.5f}, 48000, {}},
                    ResampleCase{"TwoSamplesAt48kGiveTheFirst", {0.5f, 1.0f}, 48000, {16383}},
                    ResampleCase{"ThreeSamplesAt48k", {0.25f, -1.0f, 1.0f}, 48000, {8191}},
                    // 16 kHz input is converted one to one, without interpolation.
                    ResampleCase{"At16kConvertedOnly",
                                 {0.5f, 2.0f, -1.0000305f, -1.0f, kNan, 0.0f},
                                 16000,
                                 {16383, 32767, -32767, -32767, 0, 0}},
                    // Half a sample rounds away from zero.
                    ResampleCase{"HalfRoundsUp", {0.5f}, 32000, {16383}},
                    ResampleCase{"At32kEveryOther", {0.1f, 0.9f, 0.2f, 0.8f}, 32000, {3276, 6553}},
                    // Upsampling: midpoints are interpolated and the last input sample is held.
                    ResampleCase{
                        "At8kInterpolatesAndHolds", {0.0f, 1.0f}, 8000, {0, 16383, 32767, 32767}},
                    ResampleCase{"At24kTwoThirds", {0.0f, 0.5f, 1.0f}, 24000, {0, 24575}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resample, LengthsAtCommonRates) {
  struct Row {
    std::uint32_t rate;
    std::size_t input;
    std::size_t output;
  };
  // The length is input * 16000 / rate, rounded to nearest: at 44.1 kHz one sample gives 0.36, so
  // none, and two give 0.73, so one.
  for (const Row& row :
       {Row{48000, 48000, 16000}, Row{44100, 44100, 16000}, Row{44100, 1, 0}, Row{44100, 2, 1},
        Row{22050, 3, 2}, Row{96000, 960000, 160000}, Row{8000, 5, 10}}) {
    const std::vector<float> input(row.input, 0.25f);
    EXPECT_EQ(resample_to_16k(input, row.rate).size(), row.output)
        << row.rate << " Hz, " << row.input << " samples";
  }
}

// The step of 2.75625 input samples lands mostly between samples, so this shows that interpolation
// weights add up to one. -16383.5 must truncate to -16383; rounding down would give -16384.
TEST(Resample, ConstantSignalStaysConstant) {
  const std::vector<float> input(44100, -0.5f);
  const auto output = resample_to_16k(input, 44100);
  ASSERT_EQ(output.size(), 16000u);
  for (std::int16_t s : output) ASSERT_EQ(s, -16383);
}

TEST(SampleConversion, FloatToSixteenBit) {
  struct Row {
    float in;
    std::int16_t out;
  };
  // Out-of-range values and infinity clamp to plus or minus 32767, and NaN becomes 0. 0.99999
  // scales to about 32766.67, which tells truncation from rounding.
  for (const Row& row :
       {Row{0.0f, 0}, Row{0.5f, 16383}, Row{-0.5f, -16383}, Row{1.0f, 32767}, Row{-1.0f, -32767},
        Row{2.0f, 32767}, Row{-3.0f, -32767}, Row{0.99999f, 32766}, Row{kNan, 0},
        Row{std::numeric_limits<float>::infinity(), 32767}}) {
    EXPECT_EQ(float_to_i16(row.in), row.out) << row.in;
  }
}

}  // namespace
}  // namespace vo
