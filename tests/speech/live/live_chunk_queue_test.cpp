#include "speech/live/live_chunk_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speech/live/growing_chunk.h"
#include "speech/live_printers.h"

namespace vo {
namespace {

using testing::ElementsAreArray;

// A recording as the pump sees it: the buffer's length at each pass, then the stop.
struct QueueCase {
  std::string name;
  std::uint32_t rate = 0;
  std::vector<std::uint64_t> pass_totals;  // the buffer's length at each pump pass
  std::uint64_t stop_total = 0;            // the buffer's length at the stop
  std::vector<ChunkRange> chunks;          // reserved by the passes, in order
  std::optional<ChunkRange> tail;          // reserved at the stop

  friend void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }
};

constexpr std::uint64_t s48(double seconds) {
  return static_cast<std::uint64_t>(seconds * 48000);
}

// Passes every 180 ms of a recording of `seconds` at `rate`.
std::vector<std::uint64_t> passes(double seconds, std::uint32_t rate) {
  std::vector<std::uint64_t> totals;
  for (double t = 0.18; t <= seconds; t += 0.18)
    totals.push_back(static_cast<std::uint64_t>(t * rate));
  return totals;
}

class QueueTable : public testing::TestWithParam<QueueCase> {};

TEST_P(QueueTable, CutsChunksAndTheTail) {
  const QueueCase& c = GetParam();
  LiveChunkQueue queue(7);
  std::vector<ChunkRange> chunks;
  for (std::uint64_t total : c.pass_totals) {
    if (auto range = queue.reserve_chunk(total, live_chunk_length(c.rate), live_lead_in(c.rate))) {
      chunks.push_back(*range);
    }
  }
  EXPECT_THAT(chunks, ElementsAreArray(c.chunks));
  EXPECT_FALSE(queue.is_closed());

  EXPECT_EQ(queue.close_with_tail(c.stop_total, live_lead_in(c.rate)), c.tail);
  EXPECT_TRUE(queue.is_closed());
  EXPECT_EQ(queue.slot_count(), c.chunks.size() + (c.tail ? 1 : 0));
  EXPECT_EQ(queue.session_id(), 7u);
  // Nothing more is cut once the queue is closed, however much audio there is.
  EXPECT_EQ(queue.reserve_chunk(c.stop_total * 10 + 1'000'000, live_chunk_length(c.rate), 0),
            std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, QueueTable,
    testing::Values(
        // Chunk 0 is 0–8 s, chunk 1 7.7–16 s, the tail 15.7–20 s: three slots.
        QueueCase{"TwentySecondsAt48k",
                  48000,
                  passes(20, 48000),
                  s48(20),
                  {{0, s48(8), 0}, {s48(7.7), s48(16), 1}},
                  ChunkRange{s48(15.7), s48(20), 2}},
        // No chunk is cut; the tail is the whole take from sample 0.
        QueueCase{"FiveSeconds", 48000, passes(5, 48000), s48(5), {}, ChunkRange{0, s48(5), 0}},
        // The stop finds the buffer at the cut: no tail slot.
        QueueCase{"StopExactlyAtTheCut",
                  48000,
                  {s48(7.9), s48(8)},
                  s48(8),
                  {{0, s48(8), 0}},
                  std::nullopt},
        QueueCase{"NoSampleAtAll", 48000, {0, 0, 0}, 0, {}, std::nullopt},
        // A pump that fell behind catches up by one chunk per pass.
        QueueCase{"CatchUpOneChunkPerPass",
                  48000,
                  {s48(25), s48(25), s48(25), s48(25)},
                  s48(25),
                  {{0, s48(8), 0}, {s48(7.7), s48(16), 1}, {s48(15.7), s48(24), 2}},
                  ChunkRange{s48(23.7), s48(25), 3}},
        // The lead-in is rate × 300 / 1000: 13230 at 44.1 kHz, 4800 at 16 kHz.
        QueueCase{"LeadInAt44k1",
                  44100,
                  {44100 * 8, 44100 * 9},
                  44100 * 10,
                  {{0, 44100 * 8, 0}},
                  ChunkRange{44100 * 8 - 13230, 44100 * 10, 1}},
        QueueCase{"LeadInAt16k",
                  16000,
                  {16000 * 8},
                  16000 * 9,
                  {{0, 16000 * 8, 0}},
                  ChunkRange{16000 * 8 - 4800, 16000 * 9, 1}},
        // A rate of 0 gives a chunk length of 0: no regular chunk, everything in the tail.
        QueueCase{"RateZero", 0, {1000, 5000}, 5000, {}, ChunkRange{0, 5000, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(LiveChunkQueue, LeadInLongerThanTheCutStartsAtZero) {
  LiveChunkQueue queue(1);
  ASSERT_EQ(queue.reserve_chunk(100, 10, 0), (ChunkRange{0, 10, 0}));
  EXPECT_EQ(queue.reserve_chunk(100, 10, 10), (ChunkRange{0, 20, 1}));
  EXPECT_EQ(queue.reserve_chunk(100, 10, 11), (ChunkRange{9, 30, 2}));
  EXPECT_EQ(queue.cut(), 30u);
  EXPECT_EQ(queue.close_with_tail(31, 50), (ChunkRange{0, 31, 3}));
  EXPECT_EQ(queue.cut(), 30u);
}

// The stop closes the queue before its handler takes the tail: the tail must still be reserved,
// and the chunk the pump encoded while it grew still becomes the tail's.
TEST(LiveChunkQueue, TailIsTakenFromAQueueAlreadyClosed) {
  LiveChunkQueue queue(1);
  ASSERT_TRUE(queue.reserve_chunk(s48(9), s48(8), 14400));
  auto growing = std::make_shared<GrowingChunk>(s48(8) - 14400, 48000);
  queue.set_growing_chunk(growing);
  queue.close();
  EXPECT_EQ(queue.reserve_chunk(s48(20), s48(8), 14400), std::nullopt);
  queue.set_growing_chunk(std::make_shared<GrowingChunk>(s48(8) - 14400, 48000));
  EXPECT_EQ(queue.growing_chunk(), growing) << "a closed queue takes no new growing chunk";
  EXPECT_EQ(queue.close_with_tail(s48(9), 14400), (ChunkRange{s48(8) - 14400, s48(9), 1}));
  EXPECT_EQ(queue.take_tail_chunk(), growing);
}

TEST(LiveChunkQueue, ResultsAreCompleteOnlyWhenNoSlotIsPending) {
  LiveChunkQueue queue(1);
  EXPECT_EQ(queue.results_if_complete(), std::vector<ChunkResult>{});
  queue.reserve_chunk(30, 10, 0);
  queue.reserve_chunk(30, 10, 0);
  queue.set_result(1, {"second", std::nullopt, 1, 2, 3});
  EXPECT_EQ(queue.results_if_complete(), std::nullopt);
  queue.set_result(0, {"first", std::nullopt, 4, 5, 6});
  queue.set_result(5, {"nowhere", "dropped", 0, 0, 0});  // no such slot: ignored
  queue.set_result(1, {"second again", "Rate limited by OpenAI", 7, 8, 9});  // replaces

  const auto results = queue.results_if_complete();
  ASSERT_TRUE(results);
  EXPECT_EQ(*results,
            (std::vector<ChunkResult>{{"first", std::nullopt, 4, 5, 6},
                                      {"second again", "Rate limited by OpenAI", 7, 8, 9}}));
}

std::optional<Recording> recording_of(std::vector<float> samples, std::uint32_t rate) {
  Recording recording;
  recording.stop = std::make_shared<std::atomic<bool>>(false);
  recording.samples = std::make_shared<SampleBuffer>();
  recording.samples->samples = std::move(samples);
  recording.sample_rate = rate;
  return recording;
}

TEST(LiveChunkQueue, StopStepCopiesTheTailOfTheRecording) {
  std::vector<float> samples(50);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  const auto slot = recording_of(samples, 100);  // lead-in 30 samples, chunk length 800

  LiveChunkQueue fresh(1);
  const TailChunk whole = close_live_queue_with_tail(fresh, slot);
  ASSERT_TRUE(whole.samples);
  EXPECT_EQ(*whole.samples, samples);
  EXPECT_EQ(whole.slot, 0u);
  EXPECT_EQ(whole.sample_rate, 100u);
  EXPECT_TRUE(whole.trim_start);

  LiveChunkQueue cut(1);
  ASSERT_TRUE(cut.reserve_chunk(40, 40, 30));  // a cut at 40 (a chunk length of our own)
  const TailChunk tail = close_live_queue_with_tail(cut, slot);
  ASSERT_TRUE(tail.samples);
  EXPECT_EQ(*tail.samples, std::vector<float>(samples.begin() + 10, samples.end()));
  EXPECT_EQ(tail.slot, 1u);
  EXPECT_FALSE(tail.trim_start);

  LiveChunkQueue without_recording(1);
  const TailChunk none = close_live_queue_with_tail(without_recording, std::nullopt);
  EXPECT_FALSE(none.samples);
  EXPECT_TRUE(without_recording.is_closed());
  EXPECT_EQ(without_recording.slot_count(), 0u);
}

}  // namespace
}  // namespace vo
