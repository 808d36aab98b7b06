// The level preview, timed recordings and the pre-warm on a scripted audio host: the meter and
// its decay, sharing the microphone with recordings, and every start failure.

#include <gtest/gtest.h>

#include <cmath>

#include <bit>
#include <thread>

#include "speech/capture/mic_preview.h"
#include "speech/capture/timed_recording.h"
#include "speech/mic_test_fixture.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Drives the preview, the timed recording and the pre-warm against scripted devices and a scripted
// clock, whose sleep hook lets a test act in the middle of a wait. Two globals link the parts: the
// busy flag, which lets one capture at a time have the microphone, and the meter level, which
// incoming buffers raise and reads lower. A successful preview start takes the flag; stopping the
// preview gives it back and zeroes the level.
class MicPreview : public test::MicTest {
 protected:
  // The level is stored as the bit pattern of a float. Loading it here does not decay it, unlike
  // read_preview_level.
  static float level() { return std::bit_cast<float>(preview_level.load()); }
  static void set_level(float value) { preview_level.store(std::bit_cast<std::uint32_t>(value)); }
};

TEST_F(MicPreview, MeterRaisesToTheLimitedPeak) {
  struct Row {
    float before;
    std::vector<float> buffer;
    float after;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The meter takes the larger of the old level and the buffer's absolute peak, capped at 1: 1.5
  // gives 1.0, while 0.3 cannot lower 0.8. Empty and silent buffers change nothing, and a NaN is
  // passed over so that the 0.3 after it still counts.
  for (const Row& row :
       {Row{0.0f, {0.1f, -0.5f}, 0.5f}, Row{0.2f, {1.5f}, 1.0f}, Row{0.8f, {0.3f}, 0.8f},
        Row{0.4f, {}, 0.4f}, Row{0.4f, {0.0f}, 0.4f}, Row{0.1f, {nan, 0.3f}, 0.3f}}) {
    set_level(row.before);
    raise_preview_level(CapturedSamples{std::span<const float>(row.buffer)});
    EXPECT_EQ(level(), row.after) << row.before;
  }
}

TEST_F(MicPreview, ReadsDecayTheLevel) {
  set_level(1.0f);
  // A read returns the current level and then stores 0.78 times it. Three reads give 1, 0.78 and
  // 0.6084, leaving 0.474552 for the next one.
  EXPECT_EQ(read_preview_level(), 1.0f);
  EXPECT_EQ(read_preview_level(), 0.78f);
  EXPECT_EQ(read_preview_level(), 0.78f * 0.78f);
  EXPECT_NEAR(level(), 0.474552f, 1e-6f);
}

TEST_F(MicPreview, RunsOnTheChosenDeviceAndMeters) {
  host->add("Mic A", {}, true);
  auto usb = host->add("USB Mic", {2, 44100, SampleFormat::I16});
  ASSERT_TRUE(start_preview_stream("USB Mic"));
  EXPECT_TRUE(mic_busy.load());
  EXPECT_EQ(usb->built_format(), SampleFormat::I16);
  // Channels are not mixed for the meter.
  const std::vector<std::int16_t> stereo{0, -16384, 100, 0};
  ASSERT_TRUE(usb->feed(CapturedSamples{std::span<const std::int16_t>(stereo)}));
  // The peak is the right sample of the first frame, 16384 / 32767 or about 0.5. Mixing that frame
  // to mono first would have halved it to about 0.25.
  EXPECT_FLOAT_EQ(read_preview_level(), 16384.0f / 32767.0f);

  stop_preview_stream();
  EXPECT_FALSE(mic_busy.load());
  EXPECT_EQ(level(), 0.0f);
  EXPECT_TRUE(usb->wait_until_released(1s));
}

TEST_F(MicPreview, HoldsTheMicrophoneAgainstRecordings) {
  host->add("Mic", {}, true);
  ASSERT_TRUE(start_preview_stream(""));
  auto started = start_recording(slot, "");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Microphone is busy");
  auto timed = record_for_seconds("", 1.5f);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error(), "Microphone is busy");
  stop_preview_stream();
  // This start can succeed because stopping the preview released the busy flag.
  EXPECT_TRUE(start_recording(slot, ""));
}

TEST_F(MicPreview, RefusedDuringARecordingWhoseFlagItLeavesAlone) {
  auto mic = host->add("Mic", {}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  set_level(0.5f);
  auto preview = start_preview_stream("");
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), "Microphone is busy");
  // No preview is running here, so the stop clears the level but must not touch the flag, which
  // belongs to the recording.
  stop_preview_stream();
  EXPECT_TRUE(mic_busy.load());
  EXPECT_EQ(level(), 0.0f);
  EXPECT_TRUE(mic->streaming());
}

TEST_F(MicPreview, SecondStartReplacesTheFirst) {
  auto first = host->add("Mic A", {}, true);
  auto second = host->add("USB Mic");
  ASSERT_TRUE(start_preview_stream("Mic A"));
  // A running preview does not block another one, though it blocks recordings: the old stream has
  // to end and hand over the microphone first.
  ASSERT_TRUE(start_preview_stream("USB Mic"));
  EXPECT_TRUE(first->wait_until_released(1s));
  EXPECT_TRUE(second->streaming());
  EXPECT_TRUE(mic_busy.load());
}

struct PreviewFailure {
  const char* name;
  // A function rather than a prepared host, because the rows are built before any fixture exists.
  std::function<void(test::ScriptedAudioHost&)> script;
  std::string error;
  std::string log;

  friend void PrintTo(const PreviewFailure& c, std::ostream* os) { *os << c.name; }
};

// The fixture already derives from testing::Test, so the parameter comes from the interface class;
// TestWithParam would add a second Test base.
class PreviewFailures : public MicPreview, public testing::WithParamInterface<PreviewFailure> {};

TEST_P(PreviewFailures, LeaveTheMicrophoneFree) {
  GetParam().script(*host);
  testing::internal::CaptureStderr();
  auto started = start_preview_stream("");
  // Fetched before the first ASSERT, which could otherwise leave the test with the capture still
  // switched on.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().log);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), GetParam().error);
  EXPECT_FALSE(mic_busy.load());
  // The NoDefault row adds no device, so there is nothing to wait for.
  if (host->default_device) {
    EXPECT_TRUE(host->default_device->wait_until_released(1s));
  }
}

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewFailures,
    testing::Values(
        PreviewFailure{"NoDefault", [](auto&) {}, "No default microphone found", ""},
        PreviewFailure{"Config", [](auto& h) { h.add("Mic", {}, true)->config_error = "gone"; },
                       "Mic config error: gone", ""},
        PreviewFailure{"Build", [](auto& h) { h.add("Mic", {}, true)->build_error = "busy"; },
                       "Could not open microphone", "Failed to preview mic: busy\n"},
        // A stream that cannot start fails without a line of its own.
        PreviewFailure{"Start", [](auto& h) { h.add("Mic", {}, true)->start_error = "denied"; },
                       "Could not open microphone", ""},
        PreviewFailure{"Format",
                       [](auto& h) {
                         // The configuration itself is read without error; the format is refused
                         // when the stream is to be opened, hence the general message with the
                         // detail in the log.
                         h.add("Mic", {1, 48000, SampleFormat::I32}, true);
                       },
                       "Could not open microphone", "Unsupported preview format: I32\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MicPreview, GivesUpAfter400msWithoutALastLook) {
  auto mic = host->add("Mic", {}, true);
  mic->hold_start = true;
  // The stream runs during the 80th sleep; the preview fails all the same.
  clock->set_sleep_hook([&](int number, auto) {
    // 80 sleeps of 5 ms make up the 400 ms, so this is the final wait before the start gives up.
    if (number == 80) {
      // An ASSERT inside the hook returns from the hook alone; the test body carries on.
      ASSERT_TRUE(mic->wait_until_built());
      mic->release_start();
      mic->wait_until_streaming(1s);
      std::this_thread::sleep_for(20ms);  // let the preview thread report it
    }
  });
  auto started = start_preview_stream("");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Microphone did not start in time");
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(80, 5ms));
  // The stream did come up in the end, so the failed start also has to shut it down and free the
  // flag.
  EXPECT_FALSE(mic_busy.load());
  EXPECT_TRUE(mic->wait_until_released(1s));
}

TEST_F(MicPreview, PreviewErrorsAreLogged) {
  auto mic = host->add("Mic", {}, true);
  ASSERT_TRUE(start_preview_stream(""));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mic->raise_error("overrun"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Velmora Ondrel mic preview error: overrun\n");
  // A stream error is reported but does not end the preview.
  EXPECT_TRUE(mic->streaming());
}

// --- timed recordings and the pre-warm ---

TEST_F(MicPreview, RecordForSecondsGivesAnEncodedTake) {
  auto mic = host->add("Mic", {1, 16000, SampleFormat::F32}, true);
  // 24000 samples at 16000 Hz are 1.5 s, the length asked for below.
  std::vector<float> tone(24000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.05f * i);
  clock->set_sleep_hook([&](int, std::chrono::nanoseconds slept) {
    // The start also sleeps while it waits for the stream; matching the exact length feeds the
    // tone once, during the recording itself.
    if (slept == 1500ms) mic->feed_floats(tone);  // what the microphone hears meanwhile
  });
  testing::internal::CaptureStdout();
  auto take = record_for_seconds("", 1.5f);
  // The encoder's log line is taken off standard output and dropped.
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(take) << take.error();
  EXPECT_EQ(take->duration_ms, 1500u);
  EXPECT_EQ(take->sample_rate, 16000u);
  EXPECT_EQ(take->samples.size(), 24000u);
  EXPECT_EQ(take->file_name, "audio.mp3");
  EXPECT_FALSE(take->bytes.empty());
  EXPECT_FALSE(mic_busy.load());
}

TEST_F(MicPreview, RecordForSecondsPassesStartErrorsOn) {
  auto take = record_for_seconds("", 3.0f);
  ASSERT_FALSE(take);
  EXPECT_EQ(take.error(), "No default microphone found");
}

TEST_F(MicPreview, PrewarmOpensAndClosesTheMicrophone) {
  auto mic = host->add("USB Mic");
  host->add("Mic A", {}, true);
  prewarm_microphone("USB Mic");
  EXPECT_EQ(mic->streams_built(), 1);
  EXPECT_TRUE(mic->wait_until_released(1s));
  EXPECT_FALSE(mic_busy.load());
  const auto sleeps = clock->sleeps();
  // Guards back(), which is undefined on an empty vector.
  ASSERT_FALSE(sleeps.empty());
  // The last wait is the 80 ms for which the microphone stays open before the take is discarded.
  EXPECT_EQ(sleeps.back(), 80ms);
}

TEST_F(MicPreview, PrewarmDuringAPreviewChangesNothing) {
  auto mic = host->add("Mic", {}, true);
  ASSERT_TRUE(start_preview_stream(""));
  testing::internal::CaptureStderr();
  prewarm_microphone("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The count is still the preview's own stream: the pre-warm was refused, and it keeps that
  // refusal to itself.
  EXPECT_EQ(mic->streams_built(), 1);
  EXPECT_TRUE(mic->streaming());
  EXPECT_TRUE(mic_busy.load());
}

TEST_F(MicPreview, PrewarmLaterWaitsFiveSecondsThenOpensOnAnotherThread) {
  auto mic = host->add("Mic", {}, true);
  prewarm_microphone_later("");
  // Relies on the 5 s wait being recorded by the time the call returns, since front() needs an
  // entry.
  EXPECT_EQ(clock->sleeps().front(), 5s);
  // The stream may have opened and closed before this look; the build count still proves that it
  // existed.
  ASSERT_TRUE(mic->wait_until_streaming(5s) || mic->streams_built() == 1);
  EXPECT_TRUE(mic->wait_until_released(5s));
  // The detached pre-warm thread frees the microphone once it has discarded its take.
  for (int i = 0; i < 500 && mic_busy.load(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(mic_busy.load());
}

}  // namespace
}  // namespace vo
