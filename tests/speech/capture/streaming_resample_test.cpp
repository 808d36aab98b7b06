// Resampling piece by piece gives what resampling everything at once gives, whatever the pieces.

#include "speech/capture/streaming_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "speech/capture/recorder.h"

namespace vo {
namespace {

// Compares StreamingResampler with resample_to_16k on the same input cut into random pieces. The
// signal is a 330 Hz sine whose loudness varies at 3 Hz, so a lost, repeated or shifted sample
// changes the output where a constant would hide it. Samples go in through push, which appends
// what is ready to the output, and one finish call at the end completes it.
std::vector<float> wobble(std::size_t length, std::uint32_t rate) {
  std::vector<float> samples(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    samples[i] =
        static_cast<float>(0.6 * std::sin(2 * M_PI * 330 * t) * std::cos(2 * M_PI * 3 * t));
  }
  return samples;
}

TEST(StreamingResampler, PiecesGiveTheSameSamplesAsTheWhole) {
  // The fixed seed makes the piece sizes repeat from run to run.
  std::mt19937 random(5);
  for (const std::uint32_t rate : {48000u, 44100u, 32000u, 22050u, 16000u, 8000u, 96000u}) {
    for (const std::size_t length : {0u, 1u, 2u, 3u, 7u, 4410u, 48000u, 100003u}) {
      const std::vector<float> input = wobble(length, rate);
      const std::vector<std::int16_t> whole = resample_to_16k(input, rate);
      for (const std::size_t largest_piece : {1u, 17u, 960u, 8640u, 200000u}) {
        SCOPED_TRACE(testing::Message()
                     << rate << " Hz, " << length << " samples, pieces up to " << largest_piece);
        StreamingResampler resampler(rate);
        std::vector<std::int16_t> out;
        std::uniform_int_distribution<std::size_t> piece(0, largest_piece);
        // A piece may be empty, so push must accept zero samples. With length 0 the loop never
        // runs and finish is called alone.
        for (std::size_t at = 0; at < length;) {
          const std::size_t n = std::min(piece(random), length - at);
          resampler.push(std::span(input).subspan(at, n), out);
          // What is given out is final: a prefix of the whole.
          ASSERT_LE(out.size(), whole.size());
          at += n;
        }
        // The tail depends on where the input ends: at 8 kHz the last output holds the final
        // sample, but would be interpolated if another sample followed.
        resampler.finish(out);
        ASSERT_EQ(out, whole);
      }
    }
  }
}

// The output length divides by the rate, so zero needs its own handling: neither push nor finish
// may produce samples.
TEST(StreamingResampler, RateZeroGivesNothing) {
  StreamingResampler resampler(0);
  std::vector<std::int16_t> out;
  const std::vector<float> input(100, 0.5f);
  resampler.push(input, out);
  resampler.finish(out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vo
