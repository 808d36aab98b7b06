// The pump on a test host, in virtual time: each 180 ms sleep is one pass.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "speech/live/live_stt.h"
#include "speech/live_test_host.h"
#include "speech/scripted_transcriber.h"
#include "support/virtual_clock.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr std::uint32_t k48k = 48000;
constexpr std::size_t kSamplesPerPass = k48k * 180 / 1000;

// Waits (real time, bounded) until every slot of the queue has its result.
std::optional<std::vector<ChunkResult>> wait_for_results(const LiveChunkQueue& queue) {
  for (int i = 0; i < 2000; ++i) {
    if (auto results = queue.results_if_complete()) return results;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

bool wait_until(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class LivePump : public testing::Test {
 protected:
  void SetUp() override {
    AppConfig settings;
    settings.apiKey = "sk-at-start";
    settings.model = "whisper-1";
    host->set_settings(settings);
    host->set_terms({"Kubernetes"});
    host->hold_recording(k48k);
  }

  LiveServices services() {
    return LiveServices{clock, transcriber->transcriber(), test::echo_prompt};
  }

  std::shared_ptr<test::TestLiveHost> host = std::make_shared<test::TestLiveHost>();
  std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
  std::shared_ptr<test::ScriptedTranscriber> transcriber =
      test::ScriptedTranscriber::always("words");
  std::shared_ptr<LiveChunkQueue> queue = std::make_shared<LiveChunkQueue>(1);
};

// 180 ms of audio arrive before every pass; the recording stops after 20.16 s.
TEST_F(LivePump, CutsEachChunkAtTheFirstPassThatHasItsAudio) {
  std::vector<int> cut_at_pass;
  clock->set_sleep_hook([&](int sleep, std::chrono::nanoseconds) {
    if (queue->slot_count() > cut_at_pass.size()) cut_at_pass.push_back(sleep - 1);
    if (sleep == 50) {
      // Changes during the recording do not reach the chunks of this pump.
      AppConfig changed;
      changed.apiKey = "sk-changed";
      host->set_settings(changed);
      host->set_terms({"Other"});
    }
    if (sleep == 112) host->recording_phase.store(false);
    host->append(test::tone(0.18, k48k));
  });

  run_live_session(host, queue, services());

  EXPECT_EQ(clock->sleeps().size(), 112u);
  EXPECT_THAT(clock->sleeps(), testing::Each(std::chrono::nanoseconds(180ms)));
  // 8 s are complete at pass 45 (45 × 8640 ≥ 384000), 16 s at pass 89.
  EXPECT_THAT(cut_at_pass, ElementsAre(45, 89));
  EXPECT_FALSE(queue->is_closed());
  EXPECT_EQ(queue->cut(), std::uint64_t{k48k} * 16);
  ASSERT_TRUE(wait_for_results(*queue));

  const auto requests = transcriber->requests();
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::uint64_t> durations;
  for (const auto& request : requests) {
    EXPECT_EQ(request.api_key, "sk-at-start");
    EXPECT_EQ(request.prompt, "prompt(whisper-1|Kubernetes)");
    durations.push_back(request.duration_ms.value_or(0));
  }
  // The first chunk is 8 s, the second 8.3 s with its lead-in.
  EXPECT_THAT(durations, testing::UnorderedElementsAre(8000u, 8300u));
}

// The chunk after the last cut is encoded while it grows; at the stop it becomes the tail's.
TEST_F(LivePump, EncodesTheChunkAfterTheLastCutWhileItGrows) {
  clock->set_sleep_hook([&](int sleep, std::chrono::nanoseconds) {
    if (sleep == 70) host->recording_phase.store(false);
    host->append(test::tone(0.18, k48k));
  });

  run_live_session(host, queue, services());

  TailChunk tail;
  {
    std::lock_guard guard(host->slot.lock);
    tail = close_live_queue_with_tail(*queue, host->slot.recording);
  }
  ASSERT_TRUE(tail.samples);
  const std::shared_ptr<GrowingChunk> grown = queue->take_tail_chunk();
  ASSERT_TRUE(grown);
  // It begins where the tail begins, 300 ms before the cut at 8 s, and has every sample up to
  // the last pass (69 × 180 ms), most of them already encoded.
  EXPECT_EQ(grown->start(), std::uint64_t{k48k} * 8 - 14400);
  EXPECT_EQ(grown->taken(), 69 * kSamplesPerPass - (std::uint64_t{k48k} * 8 - 14400));
  EXPECT_GE(grown->samples_encoded_early(), 64000u);
  EXPECT_EQ(queue->take_tail_chunk(), nullptr);
  // The first chunk's task ends before the test does.
  queue->set_result(tail.slot, ChunkResult{});
  ASSERT_TRUE(wait_for_results(*queue));
}

struct PumpEnd {
  std::string name;
  std::function<void(test::TestLiveHost&)> end;
  friend void PrintTo(const PumpEnd& c, std::ostream* os) { *os << c.name; }
};

class PumpEnds : public LivePump, public testing::WithParamInterface<PumpEnd> {};

// The pass after the change ends the pump before it cuts anything, and leaves the queue open.
TEST_P(PumpEnds, AtTheFirstPassAfterTheRecordingIsOver) {
  host->append(test::tone(9.0, k48k));
  clock->set_sleep_hook([&](int sleep, std::chrono::nanoseconds) {
    if (sleep == 1) GetParam().end(*host);
    if (sleep == 100) host->cancel.store(true);  // a pump that missed its end stops here
  });

  run_live_session(host, queue, services());

  EXPECT_EQ(clock->sleeps().size(), 1u);
  EXPECT_EQ(queue->slot_count(), 0u);
  EXPECT_FALSE(queue->is_closed());
  EXPECT_EQ(transcriber->count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PumpEnds,
    testing::Values(PumpEnd{"Cancelled", [](auto& h) { h.cancel.store(true); }},
                    PumpEnd{"NewerSession", [](auto& h) { h.session_id.store(2); }},
                    PumpEnd{"PhaseNotRecording", [](auto& h) { h.recording_phase.store(false); }},
                    PumpEnd{"RecorderSlotEmpty",
                            [](auto& h) {
                              std::lock_guard guard(h.slot.lock);
                              h.slot.recording.reset();
                            }}),
    [](const auto& info) { return info.param.name; });

// Each start stores a new queue for its session and runs a pump of its own, which lets go of the
// host once its session is no longer current.
TEST_F(LivePump, StartStoresTheQueueAndRunsItsPump) {
  start_live_session(host, 1, services());
  const auto first = host->live_session();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->session_id(), 1u);

  host->session_id.store(2);
  start_live_session(host, 2, services());
  const auto second = host->live_session();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->session_id(), 2u);

  // The second pump cuts a chunk from the running recording.
  host->append(test::tone(8.0, k48k));
  EXPECT_TRUE(wait_until([&] { return second->slot_count() == 1; }));
  EXPECT_EQ(first->slot_count(), 0u);

  host->recording_phase.store(false);
  EXPECT_TRUE(wait_until([&] { return host.use_count() == 1; })) << "a pump is still running";
  EXPECT_TRUE(wait_for_results(*second));
}

}  // namespace
}  // namespace vo
