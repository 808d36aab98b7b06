// Live transcription on the application state: the pump reads the state's settings, the bridge
// hub's context terms, the phase and the recorder slot, and its queue lands in `live_session`.

#include "session/live_session_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "bridge/hub/bridge_hub.h"
#include "session/session_fixture.h"
#include "speech/scripted_transcriber.h"
#include "support/virtual_clock.h"
#include "text/vocabulary/prompt_terms.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t k48k = 48000;

class LiveSessionOnAppState : public testing::Test {
 protected:
  void SetUp() override {
    state.config.with([](AppConfig& config) {
      config.apiKey = "sk-state";
      config.model = "whisper-1";
      config.vocabInPrompt = true;
      config.vocab.push_back(VocabEntry::make("Velmora", {}));
    });
    const std::vector<std::string> suggested{"useEffect", "Postgres"};
    state.bridge_hub->merge_suggested_terms(suggested);
    state.session_id.store(5);
    state.phase.set(Phase::Recording);

    Recording recording;
    recording.stop = std::make_shared<std::atomic<bool>>(false);
    recording.samples = std::make_shared<SampleBuffer>();
    recording.samples->samples = test::tone(9.0, k48k);
    recording.sample_rate = k48k;
    std::lock_guard guard(state.recording.lock);
    state.recording.recording = std::move(recording);
  }

  test::SessionFixture fixture;
  AppState& state = *fixture.state;
  std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
  std::shared_ptr<test::ScriptedTranscriber> transcriber =
      test::ScriptedTranscriber::always("from the state");
};

TEST_F(LiveSessionOnAppState, PumpCutsWithTheStateSettingsAndContextTerms) {
  auto queue = std::make_shared<LiveChunkQueue>(5);
  clock->set_sleep_hook([&](int sleep, std::chrono::nanoseconds) {
    if (sleep == 2) state.phase.set(Phase::Processing);
  });
  run_live_session(make_live_session_host(fixture.app), queue,
                   LiveServices{clock, transcriber->transcriber(), build_context_prompt});

  EXPECT_EQ(clock->sleeps().size(), 2u);
  ASSERT_EQ(queue->slot_count(), 1u);
  for (int i = 0; i < 2000 && !queue->results_if_complete(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(transcriber->count(), 1u);
  const test::SeenRequest request = transcriber->requests()[0];
  EXPECT_EQ(request.api_key, "sk-state");
  EXPECT_EQ(request.prompt,
            build_context_prompt(state.config.get(), bridge_context_terms(*state.bridge_hub)));
  EXPECT_NE(request.prompt.find("Postgres"), std::string::npos) << request.prompt;
}

TEST_F(LiveSessionOnAppState, PumpEndsWhenTheStateMovesOn) {
  auto host = make_live_session_host(fixture.app);
  auto services = LiveServices{clock, transcriber->transcriber(), build_context_prompt};
  auto queue = std::make_shared<LiveChunkQueue>(4);  // an older session than the state's
  run_live_session(host, queue, services);
  EXPECT_EQ(queue->slot_count(), 0u);

  auto current = std::make_shared<LiveChunkQueue>(5);
  state.cancel_requested->store(true);
  run_live_session(host, current, services);
  EXPECT_EQ(current->slot_count(), 0u);
  EXPECT_EQ(clock->sleeps().size(), 2u);
}

TEST_F(LiveSessionOnAppState, StartStoresTheQueueInTheState) {
  state.phase.set(Phase::Idle);  // the pump ends at its first pass
  auto previous = std::make_shared<LiveChunkQueue>(4);
  state.live_session.set(previous);

  start_live_session(fixture.app, 5);

  const auto stored = state.live_session.get();
  ASSERT_TRUE(stored);
  EXPECT_NE(stored, previous);
  EXPECT_EQ(stored->session_id(), 5u);
  EXPECT_EQ(previous.use_count(), 1) << "the previous queue is released";
  // The pump ran on the application's clock.
  for (int i = 0; i < 2000 && fixture.clock->sleeps() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_GE(fixture.clock->sleeps(), 1u);
}

}  // namespace
}  // namespace vo
