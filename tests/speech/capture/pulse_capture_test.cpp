// Real takes through the PulseAudio test server: known samples are played into a microphone of
// the test's own and must come back, after the stop, as exactly resample_to_16k of what the
// recorder collected, which in turn is exactly what was fed (converted and mixed to mono).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/linux/audio/pulse_audio_host.h"
#include "speech/capture/mic_services.h"
#include "speech/capture/recorder.h"
#include "speech/capture/sample_convert.h"
#include "support/pulse_test_devices.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::PulseTestMicrophone;

constexpr auto kArrivalLimit = 3s;

class PulseCapture : public testing::Test {
 protected:
  void SetUp() override {
    mic_busy.store(false);
    set_mic_services({make_pulse_audio_host(), nullptr});
  }
  void TearDown() override {
    discard_recording(slot);  // before the microphone goes away
    mic.reset();
    set_mic_services({});
  }

  // Polls the running take (every 5 ms, at most `limit`) until `done` holds for its samples.
  template <typename Predicate>
  bool wait_for_take(std::chrono::milliseconds limit, Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(snapshot_samples(slot, 0, UINT64_MAX).value_or(std::vector<float>{}))) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Starts a take on `mic` and waits until the server delivers (a fresh null sink may first run
  // one block of up to 2 s).
  void start_take(const PulseTestMicrophone& mic) {
    auto started = start_recording(slot, mic.description());
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(wait_for_take(5s, [](const auto& s) { return !s.empty(); }))
        << "the test microphone delivered nothing";
  }

  std::optional<PulseTestMicrophone> mic;
  std::optional<Recording> slot;
};

std::size_t find_run(const std::vector<float>& haystack, const std::vector<float>& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<std::size_t>(it - haystack.begin());
}

// Checks a take against the samples collected just before its stop: `collected` holds silence,
// the fed mono samples, silence; the take is resample_to_16k of everything collected up to the
// stop, of which `collected` is the beginning.
void expect_take_matches(const RecordedAudio& take, const std::vector<float>& collected,
                         const std::vector<float>& fed_mono, std::uint32_t rate) {
  const std::size_t lead = find_run(collected, fed_mono);
  ASSERT_NE(lead, std::string::npos) << "the fed samples were not collected unchanged";
  EXPECT_TRUE(std::all_of(collected.begin(), collected.begin() + static_cast<long>(lead),
                          [](float s) { return s == 0.0f; }));
  EXPECT_TRUE(std::all_of(collected.begin() + static_cast<long>(lead + fed_mono.size()),
                          collected.end(), [](float s) { return s == 0.0f; }));

  const std::vector<std::int16_t> expected = resample_to_16k(collected, rate);
  const double ratio = 16000.0 / rate;
  EXPECT_EQ(take.sample_rate, 16000u);
  ASSERT_GE(take.samples.size(), expected.size());
  // Whatever arrived between the last look and the stop is silence; the last expected sample
  // may differ because resampling holds the final input sample.
  ASSERT_GT(expected.size(), 1u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end() - 1, take.samples.begin()));
  EXPECT_TRUE(std::all_of(take.samples.begin() + static_cast<long>(expected.size()),
                          take.samples.end(), [](std::int16_t s) { return s == 0; }));
  // The fed part itself, resampled, is in the take where it was collected.
  const auto fed_start = static_cast<std::size_t>(std::ceil(lead * ratio));
  EXPECT_NE(take.samples[fed_start + 100], 0);
}

TEST_F(PulseCapture, MonoAt48kComesBackAsItsResampledSamples) {
  VO_REQUIRE_PULSE_SERVER();
  mic = PulseTestMicrophone::load(48000, 1, "s16le");
  ASSERT_TRUE(mic);
  start_take(*mic);

  // 0.5 s of a sweep, with no repeated run of values.
  std::vector<std::int16_t> fed(24000);
  for (std::size_t i = 0; i < fed.size(); ++i) {
    fed[i] = static_cast<std::int16_t>(20000 * std::sin(0.00002 * i * i) + (i % 7));
  }
  std::vector<float> fed_mono;
  for (std::int16_t s : fed) fed_mono.push_back(sample_to_float(s));
  ASSERT_TRUE(mic->play(fed));

  // The sound has been played once pacat returns; it reaches the take within a fragment or so
  // (the limit is for a busy machine).
  ASSERT_TRUE(wait_for_take(
      kArrivalLimit, [&](const auto& s) { return find_run(s, fed_mono) != std::string::npos; }));
  const auto collected = *snapshot_samples(slot, 0, UINT64_MAX);
  auto take = stop_recording(slot, false);
  ASSERT_TRUE(take) << take.error();
  expect_take_matches(*take, collected, fed_mono, 48000);
  EXPECT_FALSE(mic_busy.load());
}

TEST_F(PulseCapture, StereoAt44100IsMixedAndResampled) {
  VO_REQUIRE_PULSE_SERVER();
  mic = PulseTestMicrophone::load(44100, 2, "float32le");
  ASSERT_TRUE(mic);
  start_take(*mic);
  EXPECT_EQ(slot->sample_rate, 44100u);

  std::vector<float> fed;  // interleaved left, right
  std::vector<float> fed_mono;
  for (std::size_t i = 0; i < 22050; ++i) {
    const float left = static_cast<float>(0.6 * std::sin(2 * M_PI * 440.0 * i / 44100.0));
    const float right = static_cast<float>(i % 100) / 400.0f - 0.1f;
    fed.push_back(left);
    fed.push_back(right);
    fed_mono.push_back((left + right) / 2.0f);
  }
  ASSERT_TRUE(mic->play(fed));
  ASSERT_TRUE(wait_for_take(
      kArrivalLimit, [&](const auto& s) { return find_run(s, fed_mono) != std::string::npos; }));
  const auto collected = *snapshot_samples(slot, 0, UINT64_MAX);
  auto take = stop_recording(slot, false);
  ASSERT_TRUE(take) << take.error();
  expect_take_matches(*take, collected, fed_mono, 44100);
}

TEST_F(PulseCapture, StopRightAfterTheLastSampleLosesNothingDelivered) {
  VO_REQUIRE_PULSE_SERVER();
  mic = PulseTestMicrophone::load(48000, 1, "s16le");
  ASSERT_TRUE(mic);
  start_take(*mic);
  const std::vector<std::int16_t> fed(4800, 12345);  // 100 ms
  ASSERT_TRUE(mic->play(fed));
  // Stop at once: everything collected so far must be in the take, and nothing after it lost.
  const auto collected = *snapshot_samples(slot, 0, UINT64_MAX);
  auto take = stop_recording(slot, false);
  ASSERT_TRUE(take) << take.error();
  const auto expected = resample_to_16k(collected, 48000);
  ASSERT_GE(take->samples.size(), expected.size());
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end() - 1, take->samples.begin()));
  // What the server delivered after the look (the rest of the sound, then silence) is there too:
  // the sound's samples are never followed by a cut-off inside the take.
  const std::int16_t fed_value = float_to_i16(sample_to_float(std::int16_t{12345}));
  const auto last_fed = std::find(take->samples.rbegin(), take->samples.rend(), fed_value);
  if (last_fed != take->samples.rend()) {
    EXPECT_TRUE(std::all_of(take->samples.rbegin(), last_fed, [](std::int16_t s) {
      return s == 0;
    })) << "the take ended inside the fed sound";
  }
}

}  // namespace
}  // namespace vo
