// One hands-free dictation on the real microphone path: a PulseAudio test microphone of the
// test's own, a tone played into it while the recording runs, the stop, and the take handed to
// processing with the tone in it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "platform/linux/audio/pulse_audio_host.h"
#include "platform/system_clock.h"
#include "recording_fixture.h"
#include "support/fake_clock.h"
#include "support/pulse_test_devices.h"

namespace vo {
namespace {

using testing::ElementsAre;

constexpr std::uint32_t k48k = 48000;

class RecordingOnPulse : public testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_PULSE_SERVER();
    mic = test::PulseTestMicrophone::load(k48k, 1, "float32le");
    if (!mic) {
      if (test::running_in_ci()) FAIL() << "could not load a test microphone";
      GTEST_SKIP() << "could not load a test microphone";
    }
    mic_busy.store(false);
    set_mic_services({make_pulse_audio_host(), clock});
    set_recording_services(calls.services());
    state->config.with([&](AppConfig& c) { c.inputDevice = mic->description(); });
  }

  void TearDown() override {
    main_thread->close();
    scheduler->drop_pending_jobs();
    {
      std::lock_guard guard(state->recording.lock);
      discard_recording(state->recording.recording);
    }
    mic.reset();
    set_recording_services({});
    set_mic_services({});
  }

  std::optional<test::PulseTestMicrophone> mic;
  std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<test::FakeClock> scheduler = std::make_shared<test::FakeClock>();
  std::shared_ptr<test::FakeMainThread> main_thread = std::make_shared<test::FakeMainThread>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>(AppConfig{}, nullptr, clock);
  ApplicationHandle app{state,
                        AppServices{std::make_shared<test::RecordingEventSink>(), main_thread,
                                    std::make_shared<test::FakeOverlayWindow>(), clock, scheduler}};
  test::RecordingCalls calls;
};

TEST_F(RecordingOnPulse, HandsFreeTakeCarriesWhatTheMicrophoneHeard) {
  ASSERT_TRUE(start_dictation(app, RecordSource::HandsFree, false));

  // 1.2 s of a 440 Hz tone at half scale, played in real time.
  std::vector<float> feed(k48k * 12 / 10);
  for (std::size_t i = 0; i < feed.size(); ++i) {
    feed[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / k48k));
  }
  ASSERT_TRUE(mic->play(feed)) << "pacat could not play the tone";
  stop_dictation(app);

  ASSERT_TRUE(calls.wait_for_takes(1));
  const auto takes = calls.takes();
  const TakeHandoff& handoff = takes.front();
  EXPECT_EQ(handoff.source, RecordSource::HandsFree);
  EXPECT_EQ(handoff.session_id, 1u);
  EXPECT_GE(handoff.take.duration_ms, 1000u);
  EXPECT_EQ(handoff.take.sample_rate, 16000u);
  EXPECT_TRUE(handoff.take.bytes.empty());
  ASSERT_FALSE(handoff.take.samples.empty());
  const auto loudest =
      *std::max_element(handoff.take.samples.begin(), handoff.take.samples.end(),
                        [](std::int16_t a, std::int16_t b) { return std::abs(a) < std::abs(b); });
  EXPECT_GT(std::abs(loudest), 32767 / 4) << "the tone did not reach the take";
  // The live queue went to processing closed, with the whole take as its tail.
  ASSERT_TRUE(handoff.live_queue);
  EXPECT_TRUE(handoff.live_queue->is_closed());
  ASSERT_TRUE(handoff.tail.samples);
  EXPECT_EQ(handoff.tail.sample_rate, k48k);
  EXPECT_TRUE(handoff.tail.trim_start);
  EXPECT_EQ(state->phase.get(), Phase::Processing);
  EXPECT_FALSE(mic_busy.load());
  EXPECT_THAT(calls.calls(), ElementsAre("start cue for 1", "stop", "take 1 handsfree"));
}

}  // namespace
}  // namespace vo
