// The cues and the ducking against the PulseAudio test server: a cue played to the default output
// is recorded from the output's monitor and its tones are found there; ducking and restoring move
// a sink's volume as pactl reads it; muting a microphone is seen by the mute test. Each test
// works on devices of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/audio/pulse_audio_host.h"
#include "platform/linux/audio/pulse_endpoint_volume.h"
#include "platform/system_clock.h"
#include "speech/feedback/ducking.h"
#include "speech/feedback/feedback.h"
#include "support/fake_dictation_view.h"
#include "support/pulse_test_devices.h"
#include "support/pulse_test_speaker.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::PulseTestSpeaker;

constexpr double kRate = 48000.0;

// The power of one frequency in a Hann-windowed frame (Goertzel's recurrence).
double goertzel_power(const float* samples, std::size_t count, double freq_hz) {
  const double coefficient = 2.0 * std::cos(2.0 * M_PI * freq_hz / kRate);
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (count - 1));
    const double s0 = samples[i] * window + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// For each sounding frame the loudest of the cue frequencies, with repeats collapsed: the order in
// which the recorded tones came.
std::vector<double> tone_sequence(const std::vector<float>& samples) {
  constexpr std::size_t kFrame = 1024, kHop = 512;
  const double candidates[] = {196.0, 440.0, 523.25, 659.25};
  std::vector<double> sequence;
  for (std::size_t at = 0; at + kFrame <= samples.size(); at += kHop) {
    double energy = 0.0;
    for (std::size_t i = 0; i < kFrame; ++i) energy += samples[at + i] * samples[at + i];
    if (std::sqrt(energy / kFrame) < 0.01) continue;  // silence between the cues
    double best = 0.0, best_power = -1.0;
    for (double freq : candidates) {
      const double power = goertzel_power(samples.data() + at, kFrame, freq);
      if (power > best_power) {
        best_power = power;
        best = freq;
      }
    }
    if (sequence.empty() || sequence.back() != best) sequence.push_back(best);
  }
  return sequence;
}

std::vector<float> as_floats(const std::string& raw) {
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  return samples;
}

TEST(FeedbackOnPulse, StartAndSuccessCuesAreHeardOnTheDefaultOutput) {
  VO_REQUIRE_PULSE_SERVER();
  auto speaker = PulseTestSpeaker::load(1);
  ASSERT_TRUE(speaker);
  // libpulse sends streams without a device to $PULSE_SINK: this test's own speaker.
  ::setenv("PULSE_SINK", speaker->sink().c_str(), 1);
  set_feedback_services({make_pulse_audio_host(), nullptr, nullptr});
  { auto warm_up = cue_sender(); }  // the player opens the output before the first cue

  std::optional<std::string> recorded;
  std::thread recorder([&] {
    recorded = test::run_command(
        "timeout 4 parec --raw --format=float32le --rate=48000 --channels=1 --latency-msec=20 "
        "--device=" +
        speaker->monitor() + "; true");
  });
  const bool listening = speaker->wait_until_monitor_recorded();
  if (listening) {
    play_cue(CueKind::Start);
    std::this_thread::sleep_for(400ms);  // past the success cue's debounce
    play_cue(CueKind::Success);
  }
  recorder.join();
  ::unsetenv("PULSE_SINK");
  ASSERT_TRUE(listening) << "parec did not start recording the monitor";
  ASSERT_TRUE(recorded);

  const auto samples = as_floats(*recorded);
  ASSERT_GT(samples.size(), 48000u);
  EXPECT_EQ(tone_sequence(samples), (std::vector<double>{440.0, 523.25, 659.25}));
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  // The loudest tone, gain 0.14, peaks near 0.124 at full volume.
  EXPECT_NEAR(peak, 0.124f, 0.02f);
}

TEST(FeedbackOnPulse, DuckingAndRestoringMoveTheOutputVolume) {
  VO_REQUIRE_PULSE_SERVER();
  auto speaker = PulseTestSpeaker::load(2);
  ASSERT_TRUE(speaker);
  ASSERT_TRUE(speaker->set_channel_volumes({32768}));  // 50 %
  auto ducking = std::make_shared<OutputDucking>(
      make_pulse_endpoint_volume(speaker->sink(), std::string(kDefaultEndpointDevice)),
      std::make_shared<SystemClock>());

  ducking->duck_output_volume();
  EXPECT_EQ(speaker->channel_volumes(), (std::vector<long>{7864, 7864}));  // 12 %
  ducking->restore_output_volume();
  EXPECT_EQ(speaker->channel_volumes(), (std::vector<long>{32768, 32768}));

  // The delayed lowering of a recording, in real time.
  auto view = std::make_shared<test::FakeDictationView>(Phase::Recording);
  const auto scheduled = std::chrono::steady_clock::now();
  ducking->schedule_output_ducking(view);
  for (int i = 0; i < 300 && !ducking->saved_output_volume(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_GE(std::chrono::steady_clock::now() - scheduled, kDuckingDelay);
  EXPECT_EQ(speaker->channel_volumes(), (std::vector<long>{7864, 7864}));
  ducking->restore_output_volume();
  EXPECT_EQ(speaker->channel_volumes(), (std::vector<long>{32768, 32768}));
}

TEST(FeedbackOnPulse, MutedMicrophoneIsSeenByTheMuteTest) {
  VO_REQUIRE_PULSE_SERVER();
  auto mic = test::PulseTestMicrophone::load(48000, 1, "s16le");
  ASSERT_TRUE(mic);
  auto ducking = std::make_shared<OutputDucking>(
      make_pulse_endpoint_volume(std::string(kDefaultEndpointDevice), mic->source()),
      std::make_shared<SystemClock>());
  EXPECT_FALSE(ducking->is_microphone_muted());
  ASSERT_TRUE(test::run_command("timeout 10 pactl set-source-mute " + mic->source() + " 1"));
  EXPECT_TRUE(ducking->is_microphone_muted());
  ASSERT_TRUE(test::run_command("timeout 10 pactl set-source-mute " + mic->source() + " 0"));
  EXPECT_FALSE(ducking->is_microphone_muted());
}

}  // namespace
}  // namespace vo
