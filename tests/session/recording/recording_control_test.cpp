// The recording control beyond plain sequences: concurrent stops, the maximum length and its
// countdown, the main-thread hands-free start, a start over the level preview, the bridge
// announcement, and the two lock faults of the stop handler and the release watch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <thread>
#include <vector>

#include "recording_fixture.h"
#include "session/keys/chords.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;

const std::string kHandsFreePill = "recording/Hands-free · Ctrl+Super+Space to stop/handsfree";
const std::string kTranscribing = "processing/Transcribing…";

class RecordingControl : public test::RecordingTest {};

// The key hook, the release watch, the maximum-length watch and the tray may all stop the same
// recording at once: one take, one processing.
TEST_F(RecordingControl, ConcurrentStopsGiveOneTake) {
  configure([](AppConfig& c) { c.maxRecordingMs = 500; });
  ASSERT_TRUE(start_dictation(app, RecordSource::HandsFree, false));
  clock->advance(600ms);

  constexpr int kThreads = 9;
  std::barrier ready(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      switch (i % 3) {
        case 0:
          stop_dictation(app);
          break;
        case 1:
          toggle_handsfree(app);
          break;
        case 2:
          check_max_length(app);
          break;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  ASSERT_TRUE(calls.wait_for_takes(1));
  EXPECT_THAT(calls.calls(), ElementsAre("start cue for 1", "stop", "take 1 handsfree"));
  EXPECT_THAT(phases(), ElementsAre("recording/Listening…", kTranscribing));
  EXPECT_EQ(calls.take_count(), 1u);
}

struct MaxLengthCase {
  const char* name;
  std::uint64_t max_ms;
  std::vector<std::chrono::milliseconds> looks;  // times of check_max_length from the start
  std::vector<std::string> pills;                // after the recording's own
  bool takes;

  friend void PrintTo(const MaxLengthCase& c, std::ostream* os) { *os << c.name; }
};

class MaxLength : public test::RecordingTest, public testing::WithParamInterface<MaxLengthCase> {};

TEST_P(MaxLength, CountdownOnceThenStop) {
  const MaxLengthCase& c = GetParam();
  configure([&](AppConfig& config) { config.maxRecordingMs = c.max_ms; });
  ASSERT_TRUE(start_dictation(app, RecordSource::HandsFree, false));
  auto at = 0ms;
  for (auto look : c.looks) {
    clock->advance(look - at);
    at = look;
    check_max_length(app);
  }
  if (c.takes) {
    ASSERT_TRUE(calls.wait_for_takes(1));
  }
  std::vector<std::string> expected{kHandsFreePill};
  expected.insert(expected.end(), c.pills.begin(), c.pills.end());
  EXPECT_THAT(pills(), ElementsAreArray(expected));
  EXPECT_EQ(calls.take_count(), c.takes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaxLength,
    testing::Values(
        MaxLengthCase{"TenMinutes",
                      600000,
                      {539999ms, 540000ms, 541000ms, 599999ms, 600000ms},
                      {"recording/60s left/handsfree", "processing/Max length — transcribing…",
                       kTranscribing},
                      true},
        // 150 ms left counts as one second.
        MaxLengthCase{
            "PartOfASecondCountsAsOne", 1500, {1350ms}, {"recording/1s left/handsfree"}, false},
        MaxLengthCase{"ExactSeconds", 30000, {27000ms}, {"recording/3s left/handsfree"}, false},
        MaxLengthCase{"NoLimit", 0, {1h, 100h}, {}, false},
        // A product that does not fit 64 bits saturates instead of wrapping to a small start.
        MaxLengthCase{"HugeLimit", 0xFFFFFFFFFFFFFFFFull, {1000ms}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingControl, HandsFreeStartOnTheMainThreadRepliesOnce) {
  std::vector<std::string> replies;
  auto reply = [&](Status result) { replies.push_back(result ? "ok" : result.error()); };
  start_handsfree_on_main(app, reply);
  start_handsfree_on_main(app, reply);
  EXPECT_THAT(replies, ElementsAre("ok", "Busy"));
  EXPECT_EQ(state->record_source.get(), RecordSource::HandsFree);
}

TEST_F(RecordingControl, StartStopsTheLevelPreviewFirst) {
  ASSERT_TRUE(start_preview_stream(""));
  ASSERT_TRUE(mic_busy.load());
  ASSERT_TRUE(start_dictation(app, RecordSource::HandsFree, false));
  EXPECT_EQ(microphone->streams_built(), 2);
  EXPECT_TRUE(microphone->streaming());
  std::lock_guard guard(state->recording.lock);
  EXPECT_TRUE(state->recording.recording.has_value());
}

TEST_F(RecordingControl, BridgeHearsOfTheStartOnlyWhenEnabled) {
  auto receiver = state->bridge_hub->events().subscribe();
  ASSERT_TRUE(start_dictation(app, RecordSource::HandsFree, false));
  EXPECT_FALSE(receiver.try_receive());
  cancel_dictation(app);

  configure([](AppConfig& c) { c.bridge.enabled = true; });
  ASSERT_TRUE(start_dictation(app, RecordSource::HandsFree, false));
  const auto event = receiver.try_receive();
  ASSERT_TRUE(event);
  const auto parsed = nlohmann::json::parse(event->text);
  EXPECT_EQ(parsed["type"], "recording_started");
  EXPECT_EQ(parsed["data"], nlohmann::json::object());
}

// A stop handler whose recorder cannot be stopped waits for the main thread to show the tray's
// error state. It must not hold the recorder slot then: a main-thread job that needs the slot
// (the tray's hands-free start, a cancel) would wait for it while the handler waits for the job.
TEST_F(RecordingControl, FailedStopFreesTheRecorderSlotBeforeWaitingForTheTray) {
  bool slot_taken = false;
  main_thread->post([&] {
    for (int i = 0; i < 2000 && !slot_taken; ++i) {
      if (state->recording.lock.try_lock()) {
        slot_taken = true;
        state->recording.lock.unlock();
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
  });
  std::atomic<bool> finished{false};
  std::thread handler([&] {
    finish_take(app, RecordSource::HandsFree, 1);
    finished = true;
  });
  // The slot job, the phase job and the tray job are queued: the handler is waiting for the tray.
  for (int i = 0; i < 5000 && main_thread->pending() < 3; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(main_thread->run_until([&] { return finished.load(); }));
  handler.join();

  EXPECT_TRUE(slot_taken);
  EXPECT_THAT(calls.calls(), ElementsAre("error"));
  EXPECT_THAT(phases(), ElementsAre("idle/Not recording"));
  EXPECT_THAT(pills(), ElementsAre("idle/Idle"));
  EXPECT_THAT(tray_states(), ElementsAre("idle", "error"));
}

// The keyboard hook starts push-to-talk while it holds the shortcut set's read lock, and a
// registration may be waiting for the write lock then. The release watch gets the chord the hook
// matched without reading the set again: the set installed afterwards does not change it.
TEST_F(RecordingControl, ReleaseWatchUsesTheChordTheHookHeld) {
  HotkeySet hook_set;
  hook_set.push_to_talk_chord = Chord{ChordKind::ModifiersOnly, 0, true, false, false, true};
  install_hotkey_set(hook_set);
  HotkeySet next_set;
  next_set.push_to_talk_chord = Chord{ChordKind::ModifiersOnly, 0, false, false, true, false};
  keys->press({vk::kLeftShift});  // holds the next set's chord, not the hook's

  std::thread hook([&] {
    std::thread registration;
    {
      HotkeySetReader reader;
      registration = std::thread([&] { install_hotkey_set(next_set); });
      EXPECT_TRUE(press_push_to_talk());
    }
    registration.join();
  });
  hook.join();
  ASSERT_EQ(installed_hotkey_set(), next_set);

  // The live pump and the release watch sleep; two released polls after the minimum hold.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(600ms);
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  EXPECT_EQ(calls.take_count(), 0u);
  clock->advance(25ms);
  ASSERT_TRUE(calls.wait_for_takes(1));
  EXPECT_THAT(calls.calls(), ElementsAre("start cue for 1", "stop", "take 1 ptt"));
}

}  // namespace
}  // namespace vo
