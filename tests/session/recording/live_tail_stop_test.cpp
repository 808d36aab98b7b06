// The live tail as the program stops a recording: the keyboard hook's press, the pump's passes
// while the user speaks, the release (stop_dictation closes the queue, then the stop handler takes
// the tail), and the tail's chunk task. The chunk after the last cut was encoded while it grew;
// the stop must hand that work on, so that after the release only what the pump had not yet seen
// is still to be encoded.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "recording_fixture.h"
#include "speech/live/live_stt.h"
#include "speech/scripted_transcriber.h"
#include "speech/upload/upload_audio.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t k48k = 48000;
constexpr std::size_t kPerPass = k48k * 180 / 1000;

class LiveTailStop : public test::RecordingTest {
 protected:
  // `count` samples of a steady voice (a 300 Hz tone), continuing the phase from `from`.
  static std::vector<float> voice(std::size_t from, std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = 0.4f * static_cast<float>(
                          std::sin(2.0 * std::numbers::pi * 300.0 * double(from + i) / k48k));
    }
    return out;
  }
};

struct SpokenTake {
  std::string name;
  int passes;  // of the pump, 180 ms of speech before each
  bool tail_from_start;
  friend void PrintTo(const SpokenTake& c, std::ostream* os) { *os << c.name; }
};

class LiveTailStopAfter : public LiveTailStop, public testing::WithParamInterface<SpokenTake> {};

// Speech while the pump looks every 180 ms, and 100 ms more after its last look.
TEST_P(LiveTailStopAfter, TheReleaseKeepsTheTailEncodedWhileTheUserSpoke) {
  ASSERT_TRUE(press_push_to_talk());
  std::size_t fed = 0;
  for (int pass = 0; pass < GetParam().passes; ++pass) {
    ASSERT_TRUE(clock->wait_for_sleepers(1)) << "the pump sleeps between its passes";
    ASSERT_TRUE(microphone->feed_floats(voice(fed, kPerPass)));
    fed += kPerPass;
    clock->advance(180ms);
  }
  ASSERT_TRUE(clock->wait_for_sleepers(1)) << "the last pass has handed on what it saw";
  ASSERT_TRUE(microphone->feed_floats(voice(fed, k48k / 10)));

  stop_dictation(app);  // the release, as the keyboard hook and the tray call it
  ASSERT_TRUE(calls.wait_for_takes(1));
  TakeHandoff handoff = calls.takes().front();
  ASSERT_TRUE(handoff.live_queue);
  ASSERT_TRUE(handoff.tail.samples);
  EXPECT_EQ(handoff.tail.trim_start, GetParam().tail_from_start);

  // The tail's chunk task as the processing task starts it.
  const std::shared_ptr<GrowingChunk> grown = handoff.live_queue->take_tail_chunk();
  ASSERT_NE(grown, nullptr) << "the stop dropped the encoding done while the user spoke";
  const std::vector<std::int16_t> trimmed = trim_silence(
      resample_to_16k(*handoff.tail.samples, k48k), 16000, handoff.tail.trim_start, true);
  ASSERT_GT(trimmed.size(), 16000u * 4);
  auto transcriber = test::ScriptedTranscriber::always("the whole tail");
  ChunkJob job;
  job.api_key = "sk-test";
  job.model = "whisper-1";
  job.samples = *handoff.tail.samples;
  job.sample_rate = handoff.tail.sample_rate;
  job.trim_start = handoff.tail.trim_start;
  job.trim_end = true;
  job.queue = handoff.live_queue;
  job.slot = handoff.tail.slot;
  job.growing = grown;
  transcribe_chunk(std::move(job),
                   LiveServices{clock, transcriber->transcriber(), test::echo_prompt});

  // After the release only the last look's 100 ms, the resampler's delay and the trim's margin
  // were left to encode: under 400 ms of a tail of several seconds.
  EXPECT_LT(grown->samples_encoded_at_end(), 16000u * 400 / 1000);
  ASSERT_EQ(transcriber->count(), 1u);
  // The same upload as one encoding of the whole tail.
  const auto whole = encode_upload_audio(trimmed, 16000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(transcriber->requests().front().audio, whole->bytes);
}

// 6 s: no cut, the tail is the whole take. 20 s: cuts at 8 s and 16 s, whose chunk tasks fail at
// once without an API key, and the tail from 15.7 s.
INSTANTIATE_TEST_SUITE_P(Takes, LiveTailStopAfter,
                         testing::Values(SpokenTake{"SixSeconds", 33, true},
                                         SpokenTake{"TwentySeconds", 111, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vo
