// The recorder on a scripted audio host: device choice, every start failure with the state of
// `mic_busy` after it, the collected samples, stop, discard and snapshots.

#include <gtest/gtest.h>

#include <cmath>

#include "speech/capture/recorder.h"
#include "speech/mic_test_fixture.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::ScriptedDevice;

// Covers a take from choosing the device to its 16 kHz result, using scripted devices that are fed
// by hand. A successful start fills the slot and sets the global busy flag; stop and discard empty
// the slot and clear the flag, but leave it alone when the slot was already empty. A failed start
// must leave both as it found them. Time comes from a scripted clock, so waits and durations can
// be compared exactly.
class Recorder : public test::MicTest {};

// --- device choice ---

struct PickCase {
  const char* name;
  std::string wanted;
  std::string chosen;  // name of the device picked

  // A friend defined inside the struct is found by Google Test through the argument's type;
  // failures then show the case name instead of raw bytes.
  friend void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }
};

class PickInputDevice : public Recorder, public testing::WithParamInterface<PickCase> {};

TEST_P(PickInputDevice, ChoosesByExactTrimmedName) {
  host->add("Mic A", {}, true);
  // Stands before "USB Mic" in the list, so the search has to get past an unreadable name to find
  // it.
  host->add("Broken")->name_error = "gone";
  host->add("USB Mic");
  host->add(" Padded ");
  auto device = pick_input_device(*host, GetParam().wanted);
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ((*device)->name().value(), GetParam().chosen);
}

// The wanted name is trimmed, including the no-break space, and then compared exactly. Trimming "
// Padded " leaves "Padded", which differs from the device's own name, so that device cannot be
// picked by name. A name without a match falls back to the default and is not an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickInputDevice,
    testing::Values(PickCase{"EmptyIsDefault", "", "Mic A"},
                    PickCase{"BlankIsDefault", " \t\u00a0", "Mic A"},
                    PickCase{"DefaultByName", "Mic A", "Mic A"},
                    PickCase{"OtherByName", "USB Mic", "USB Mic"},
                    PickCase{"SurroundingSpaceTrimmed", "  USB Mic\n", "USB Mic"},
                    PickCase{"CaseDiffersGivesDefault", "usb mic", "Mic A"},
                    PickCase{"UnknownGivesDefault", "Gone Mic", "Mic A"},
                    // Device names themselves are not trimmed.
                    PickCase{"PaddedDeviceNameNeverMatches", "Padded", "Mic A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recorder, PickWithoutDefaultFails) {
  // The wanted device is present, yet the pick fails: a default is required even when another
  // device is asked for by name.
  host->add("USB Mic");
  auto device = pick_input_device(*host, "USB Mic");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(), "No default microphone found");
}

TEST_F(Recorder, PickFallsBackWhenTheListFails) {
  host->add("Mic A", {}, true);
  host->add("USB Mic");
  // Without a list the name cannot be looked up, so the default is used and the list error is not
  // passed on.
  host->list_error = "no list";
  auto device = pick_input_device(*host, "USB Mic");
  ASSERT_TRUE(device);
  EXPECT_EQ((*device)->name().value(), "Mic A");
}

// --- start failures ---

struct StartFailure {
  const char* name;
  // Runs in the test body, once the fixture's host exists, and sets up the one fault of its row.
  std::function<void(test::ScriptedAudioHost&)> script;
  std::string error;
  std::string log;  // standard error

  friend void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }
};

class StartFailures : public Recorder, public testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailures, LeaveTheMicrophoneFree) {
  GetParam().script(*host);
  testing::internal::CaptureStderr();
  auto started = start_recording(slot, "");
  // Compared in full, so a row with an empty log also checks that nothing was printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().log);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), GetParam().error);
  // The slot must stay empty, or the next start would answer "Already recording".
  EXPECT_FALSE(slot.has_value());
  EXPECT_FALSE(mic_busy.load());
  // With no default device there is no stream whose release could be awaited.
  if (host->default_device) {
    EXPECT_TRUE(host->default_device->wait_until_released(1s));
  }
}

// Mono at 48 kHz throughout, so the rows using it differ in the sample format alone.
InputConfig with_format(SampleFormat format) {
  return {1, 48000, format};
}

// A configuration error reaches the caller with its reason. Build, start and format failures share
// one message, and the reason goes to standard error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailures,
    testing::Values(
        StartFailure{"NoDefault", [](auto&) {}, "No default microphone found", ""},
        StartFailure{"Config",
                     [](auto& h) { h.add("Mic", {}, true)->config_error = "device unplugged"; },
                     "Mic config error: device unplugged", ""},
        StartFailure{"Build",
                     [](auto& h) { h.add("Mic", {}, true)->build_error = "exclusive mode"; },
                     "Could not open microphone", "Failed to open mic: exclusive mode\n"},
        StartFailure{"Start", [](auto& h) { h.add("Mic", {}, true)->start_error = "denied"; },
                     "Could not open microphone", "Mic start failed: denied\n"},
        StartFailure{"FormatI32",
                     [](auto& h) { h.add("Mic", with_format(SampleFormat::I32), true); },
                     "Could not open microphone", "Unsupported sample format: I32\n"},
        StartFailure{"FormatU8", [](auto& h) { h.add("Mic", with_format(SampleFormat::U8), true); },
                     "Could not open microphone", "Unsupported sample format: U8\n"},
        StartFailure{"FormatF64",
                     [](auto& h) { h.add("Mic", with_format(SampleFormat::F64), true); },
                     "Could not open microphone", "Unsupported sample format: F64\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recorder, StreamThatNeverRunsTimesOutAfter600ms) {
  auto mic = host->add("Mic", {}, true);
  mic->hold_start = true;
  // Let the stream come up only well after the last look at it.
  mic->after_release = 1s;
  clock->set_sleep_hook([&](int number, auto) {
    // The 120th sleep of 5 ms ends the 600 ms. Scripted sleeps can outrun the capture thread, so
    // the hook first waits for the stream to be built, then lets the held start go on so that the
    // thread can finish and be joined.
    if (number == 120 && mic->wait_until_built()) mic->release_start();
  });
  auto started = start_recording(slot, "");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Microphone did not start in time");
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(120, 5ms));
  EXPECT_FALSE(slot.has_value());
  EXPECT_FALSE(mic_busy.load());
  EXPECT_TRUE(mic->wait_until_released(1s));  // the capture thread was joined after stop
}

TEST_F(Recorder, AlreadyRecordingLeavesTheRunningTakeAlone) {
  auto mic = host->add("Mic", {}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  // Both the slot and the flag would refuse this start; the message shows that the slot is checked
  // first.
  auto again = start_recording(slot, "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Already recording");
  EXPECT_TRUE(mic_busy.load());
  EXPECT_TRUE(mic->streaming());
  // The refusal comes before any stream is opened.
  EXPECT_EQ(mic->streams_built(), 1);
}

TEST_F(Recorder, SecondCaptureIsRefusedWhileTheMicrophoneIsBusy) {
  host->add("Mic", {}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  // A second, empty slot gets past the check for a running take, so it is the busy flag that stops
  // this start.
  std::optional<Recording> other;
  auto second = start_recording(other, "");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Microphone is busy");
  EXPECT_FALSE(other.has_value());
  EXPECT_TRUE(mic_busy.load());  // still the first take's
  ASSERT_TRUE(stop_recording(slot, false));
  EXPECT_FALSE(mic_busy.load());
  EXPECT_TRUE(start_recording(other, ""));
  // This slot is local to the test, so its take is ended here.
  discard_recording(other);
}

// --- capture, stop and discard ---

TEST_F(Recorder, CollectsSixteenBitSamplesAsFloatAndStopsAt16k) {
  // The device already runs at 16000 Hz, so resampling changes nothing and the values can be
  // compared one by one.
  auto mic = host->add("Mic", {1, 16000, SampleFormat::I16}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  EXPECT_EQ(mic->built_format(), SampleFormat::I16);
  EXPECT_EQ(slot->sample_rate, 16000u);
  const std::vector<std::int16_t> buffer{-32768, 16384, 32767, 0};
  ASSERT_TRUE(mic->feed(CapturedSamples{std::span<const std::int16_t>(buffer)}));

  auto copied = snapshot_samples(slot, 0, 10);
  ASSERT_TRUE(copied);
  ASSERT_EQ(copied->size(), 4u);
  // Samples are divided by 32767, so -32768 lands slightly below -1. The take later clamps it to
  // -1, which becomes -32767.
  EXPECT_FLOAT_EQ((*copied)[0], -1.0000305f);

  auto take = stop_recording(slot, false);
  ASSERT_TRUE(take) << take.error();
  EXPECT_EQ(take->samples, (std::vector<std::int16_t>{-32767, 16384, 32767, 0}));
  // Without encoding the bytes stay empty and the encoding time is 0, although the file name and
  // type are filled in all the same.
  EXPECT_TRUE(take->bytes.empty());
  EXPECT_EQ(take->file_name, "audio.mp3");
  EXPECT_EQ(take->mime, "audio/mpeg");
  EXPECT_EQ(take->encode_ms, 0u);
  EXPECT_EQ(take->sample_rate, 16000u);
  EXPECT_FALSE(slot.has_value());
  EXPECT_FALSE(mic_busy.load());
  EXPECT_TRUE(mic->wait_until_released(1s));
}

TEST_F(Recorder, MixesStereoAndResamples48k) {
  auto mic = host->add("Mic", {2, 48000, SampleFormat::F32}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  std::vector<float> stereo;
  for (int i = 0; i < 48000; ++i) {
    // Left 1 and right 0 mix to 0.5; times 32767 that is 16383.5, cut to 16383. The signal is
    // constant, so resampling cannot alter it, and one second gives 16000 samples.
    stereo.push_back(1.0f);
    stereo.push_back(0.0f);
  }
  // Delivered in 20 ms buffers, as the host does.
  for (std::size_t at = 0; at < stereo.size(); at += 1920) {
    // 1920 values are 960 stereo frames, or 20 ms at 48 kHz; the 96000 values make 50 such
    // buffers.
    std::vector<float> part(stereo.begin() + static_cast<long>(at),
                            stereo.begin() + static_cast<long>(std::min(stereo.size(), at + 1920)));
    ASSERT_TRUE(mic->feed_floats(part));
  }
  auto take = stop_recording(slot, false);
  ASSERT_TRUE(take);
  ASSERT_EQ(take->samples.size(), 16000u);
  for (std::int16_t s : take->samples) ASSERT_EQ(s, 16383);
}

TEST_F(Recorder, UnsignedSamplesAreCaptured) {
  auto mic = host->add("Mic", {1, 16000, SampleFormat::U16}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  // The two ends of the unsigned range map to -1 and 1, which become -32767 and 32767.
  const std::vector<std::uint16_t> buffer{0, 65535};
  ASSERT_TRUE(mic->feed(CapturedSamples{std::span<const std::uint16_t>(buffer)}));
  auto take = stop_recording(slot, false);
  ASSERT_TRUE(take);
  EXPECT_EQ(take->samples, (std::vector<std::int16_t>{-32767, 32767}));
}

TEST_F(Recorder, DurationIsFromTheRunningStreamToTheStop) {
  auto mic = host->add("Mic", {}, true);
  mic->hold_start = true;
  // The stream comes up during the 10th look at it (the start waits at least 50 ms). The hook
  // waits for the capture thread before and after the release, so a thread that has not run
  // yet neither misses the release nor lets the looks run out.
  clock->set_sleep_hook([&](int number, auto) {
    if (number != 10) return;
    // A failed ASSERT leaves just the hook. Waiting here matters because scripted sleeps do not
    // give the capture thread time to get going.
    ASSERT_TRUE(mic->wait_until_built());
    mic->release_start();
    ASSERT_TRUE(mic->wait_until_streaming());
  });
  ASSERT_TRUE(start_recording(slot, ""));
  EXPECT_GE(clock->sleeps().size(), 10u);
  clock->advance(1234ms);
  auto take = stop_recording(slot, false);
  ASSERT_TRUE(take);
  // The 50 ms or more spent waiting for the stream are left out; counted from the call to start,
  // the duration would be at least 1284 ms.
  EXPECT_EQ(take->duration_ms, 1234u);
}

TEST_F(Recorder, StopWithEncodingGivesMp3AndLogsIt) {
  auto mic = host->add("Mic", {1, 16000, SampleFormat::F32}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  std::vector<float> tone(16000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.1f * i);
  ASSERT_TRUE(mic->feed_floats(tone));
  // The fed tone lasts 1 s but the clock moves 1.25 s; the log prints 1.2s, so its time comes from
  // the clock and not from the sample count.
  clock->advance(1250ms);
  testing::internal::CaptureStdout();
  auto take = stop_recording(slot, true);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(take) << take.error();
  EXPECT_EQ(take->file_name, "audio.mp3");
  EXPECT_EQ(take->mime, "audio/mpeg");
  EXPECT_FALSE(take->bytes.empty());
  EXPECT_EQ(log, "Velmora Ondrel encode: 16000 samples → " + std::to_string(take->bytes.size()) +
                     " bytes (1.2s)\n");
}

TEST_F(Recorder, StreamErrorsAreLoggedAndTheTakeGoesOn) {
  auto mic = host->add("Mic", {1, 16000, SampleFormat::F32}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  ASSERT_TRUE(mic->feed_floats({0.5f}));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mic->raise_error("buffer overrun"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Velmora Ondrel mic stream error: buffer overrun\n");
  ASSERT_TRUE(mic->feed_floats({0.25f}));
  auto take = stop_recording(slot, false);
  ASSERT_TRUE(take);
  // The buffers on both sides of the error are joined without a gap: 0.5 gives 16383 and 0.25
  // gives 8191, both cut rather than rounded.
  EXPECT_EQ(take->samples, (std::vector<std::int16_t>{16383, 8191}));
}

TEST_F(Recorder, NothingIsCollectedAfterTheStop) {
  auto mic = host->add("Mic", {1, 16000, SampleFormat::F32}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  // Refers to the same buffer that the capture fills, so it shows whatever the callback adds.
  auto buffer = slot->samples;
  slot->stop->store(true);  // what a stop does before it joins
  // The stream still accepts the buffer; it is the callback that drops the samples once the flag
  // is set.
  EXPECT_TRUE(mic->feed_floats({0.5f, 0.5f}));
  // The capture side can use the buffer from another thread, so reading it takes its lock.
  std::lock_guard lock(buffer->lock);
  EXPECT_TRUE(buffer->samples.empty());
}

TEST_F(Recorder, StopOnAnEmptySlotFails) {
  // Set by hand to stand for another owner. An empty slot holds no claim on the microphone, so the
  // failing stop must not clear it.
  mic_busy.store(true);  // someone else's capture
  auto take = stop_recording(slot, true);
  ASSERT_FALSE(take);
  EXPECT_EQ(take.error(), "Not recording");
  EXPECT_TRUE(mic_busy.load());
}

TEST_F(Recorder, DiscardEndsTheTake) {
  auto mic = host->add("Mic", {}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  ASSERT_TRUE(mic->feed_floats({0.5f}));
  discard_recording(slot);
  EXPECT_FALSE(slot.has_value());
  // Dropping the samples must still free the microphone, just as a stop does.
  EXPECT_FALSE(mic_busy.load());
  EXPECT_TRUE(mic->wait_until_released(1s));
}

TEST_F(Recorder, DiscardOnAnEmptySlotLeavesTheFlag) {
  mic_busy.store(true);  // held by a preview
  // Returns quietly where stop_recording would report an error, so it can be called without
  // checking the slot first.
  discard_recording(slot);
  EXPECT_TRUE(mic_busy.load());
}

// --- snapshots ---

TEST_F(Recorder, SnapshotRanges) {
  // No take gives no value at all, which callers can tell apart from the empty vector of a running
  // take with nothing in the range.
  EXPECT_FALSE(snapshot_samples(slot, 0, 10).has_value());
  auto mic = host->add("Mic", {1, 16000, SampleFormat::F32}, true);
  ASSERT_TRUE(start_recording(slot, ""));
  ASSERT_TRUE(mic->feed_floats({0.0f, 0.1f, 0.2f, 0.3f, 0.4f}));
  struct Row {
    std::uint64_t from, to;
    std::vector<float> expected;
  };
  // The range includes its start and excludes its end, and the end is limited to the 5 samples
  // held: 3 to 100 gives indexes 3 and 4. A start at or past the end gives nothing, and 4 to 1
  // must be caught before subtracting, since the unsigned difference would wrap to a huge length.
  for (const Row& row :
       {Row{0, 5, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}}, Row{1, 3, {0.1f, 0.2f}},
        Row{3, 100, {0.3f, 0.4f}}, Row{5, 10, {}}, Row{7, 9, {}}, Row{2, 2, {}}, Row{4, 1, {}}}) {
    auto copy = snapshot_samples(slot, row.from, row.to);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, row.expected) << row.from << ".." << row.to;
  }
  // Snapshots never take samples away.
  EXPECT_EQ(snapshot_samples(slot, 0, 100)->size(), 5u);
}

}  // namespace
}  // namespace vo
