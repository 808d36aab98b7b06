// The transcription stage after a stop, on a scripted transcriber and in virtual time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_clock.h"
#include "speech/live/live_stt.h"
#include "speech/scripted_transcriber.h"
#include "speech/upload/upload_audio.h"
#include "support/fake_clock.h"
#include "support/virtual_clock.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// Checks how the texts of recorded chunks become one result, and when the whole recording is sent
// in their place. Most cases fill or reserve slots in a LiveChunkQueue, pass it with a tail to
// finish_live_transcription through the fixture's finish(), then compare the returned
// TakeTranscription, the printed line and the requests the scripted transcriber saw. Slots must be
// reserved before results are stored in them, and a reserved slot without a result keeps the
// finish waiting. Later fixtures call transcribe_take and transcribe_chunk directly, so that each
// step's trimming, minimum length and error handling is pinned apart from the queue.
constexpr std::uint32_t k48k = 48000;

AppConfig settings_for_test() {
  AppConfig settings;
  settings.apiKey = "sk-finish";
  settings.model = "whisper-1";
  settings.language = "de";
  return settings;
}

// Builds a recording as the finish receives it: samples at 16 kHz, but a length computed from the
// 48 kHz input. For 2.5 s that is 120000 × 1000 / 48000 = 2500 ms; the integer division drops any
// part of a millisecond.
RecordedAudio take_of(const std::vector<float>& samples_48k) {
  RecordedAudio take;
  take.samples = resample_to_16k(samples_48k, k48k);
  take.duration_ms = samples_48k.size() * 1000 / k48k;
  return take;
}

// A successful slot. The absent error is what marks success, so an empty text made here is still
// not a failure.
ChunkResult done(std::string text, std::uint64_t audio_ms = 1000, std::uint64_t encode_ms = 1,
                 std::uint64_t bytes = 100) {
  return ChunkResult{std::move(text), std::nullopt, audio_ms, encode_ms, bytes};
}

// A failed slot with non-zero figures, so that a test would notice if they leaked into the result
// of the fallback request.
ChunkResult failed(std::string error) {
  return ChunkResult{"", std::move(error), 500, 2, 50};
}

// A queue with `results.size()` regular slots, already filled.
std::shared_ptr<LiveChunkQueue> queue_with(const std::vector<ChunkResult>& results) {
  auto queue = std::make_shared<LiveChunkQueue>(1);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Slots are numbered in the order they are reserved, so the reservation in round i is the one
    // that set_result(i) fills.
    queue->reserve_chunk(1000, 10, 0);
    queue->set_result(i, results[i]);
  }
  return queue;
}

class LiveFinish : public testing::Test {
 protected:
  // Without a clock argument the test runs on the fixture's virtual clock; the waiting tests pass
  // their own clock to count or stretch the waits.
  LiveServices services_with(std::shared_ptr<test::ScriptedTranscriber> transcriber,
                             std::shared_ptr<const Clock> clock = nullptr) {
    return LiveServices{clock ? clock : virtual_clock, transcriber->transcriber(),
                        test::echo_prompt};
  }

  // Runs the finish with stdout captured into `log`.
  TakeTranscription finish(std::shared_ptr<LiveChunkQueue> queue, TailChunk tail,
                           const LiveServices& live, const RecordedAudio& take) {
    // The capture has to start before the call and be collected after it, since the summary line
    // is printed inside. GoogleTest allows one stdout capture at a time, so calls to this helper
    // must not overlap.
    testing::internal::CaptureStdout();
    TakeTranscription result = finish_live_transcription(std::move(queue), std::move(tail),
                                                         settings, terms, take, cancel, live);
    log = testing::internal::GetCapturedStdout();
    return result;
  }

  std::shared_ptr<test::VirtualClock> virtual_clock = std::make_shared<test::VirtualClock>();
  AppConfig settings = settings_for_test();
  std::vector<std::string> terms{"Kubernetes", "main.rs"};
  // The finish sees changes to this flag while it runs: the cancel test sets it from inside a
  // sleep.
  std::atomic<bool> cancel{false};
  // Trimming keeps 180 ms of the half second of silence, and the tone runs to the very end, so
  // this take is sent as 180 + 2000 = 2180 ms.
  RecordedAudio take = take_of(test::concat(test::silence(0.5, k48k), test::tone(2.0, k48k)));
  std::string log;
};

TEST_F(LiveFinish, TailIsSentWithTheFinishSettingsAndJoinedToTheChunks) {
  auto transcriber = test::ScriptedTranscriber::always("to the store");
  auto queue = std::make_shared<LiveChunkQueue>(1);
  ASSERT_TRUE(queue->reserve_chunk(k48k * 8, k48k * 8, 14400));
  // This text ends with the words the tail's answer begins with, which gives the join a doubled
  // "to the" to remove.
  queue->set_result(0, done("I went to the", 8000, 11, 64000));
  // The tail starts 300 ms before the cut at 8 s, as the stop handler takes it.
  ASSERT_EQ(queue->close_with_tail(k48k * 8 + k48k, 14400),
            (ChunkRange{k48k * 8 - 14400, k48k * 9, 1}));
  // The slot number 1 must be the one close_with_tail returned, or the tail's result would not
  // complete the queue. The audio is 2 s long rather than the 1.3 s of the range above; what is
  // sent comes from these samples.
  TailChunk tail{test::concat(test::tone(1.0, k48k), test::silence(1.0, k48k)), 1, k48k, false};

  const TakeTranscription result = finish(queue, tail, services_with(transcriber), take);

  ASSERT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_EQ(result.text, "I went to the store");
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.model, "whisper-1");
  // Fatal on a mismatch, because the next line reads the first request.
  ASSERT_EQ(transcriber->count(), 1u);
  const test::SeenRequest request = transcriber->requests()[0];
  EXPECT_EQ(request.api_key, "sk-finish");
  EXPECT_EQ(request.language, "de");
  EXPECT_EQ(request.prompt, "prompt(whisper-1|Kubernetes,main.rs)");
  // Trailing silence is trimmed to 220 ms after the tone; leading silence is not looked at.
  EXPECT_EQ(request.duration_ms, 1220u);
  const auto results = queue->results_if_complete();
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[1].audio_ms, 1220u);
  EXPECT_EQ((*results)[1].upload_bytes, request.audio.size());
  EXPECT_EQ(result.audio_ms, 8000u + 1220u);
  EXPECT_EQ(result.upload_bytes, 64000u + request.audio.size());
  // The encode time is that of the tail's slot alone; the 11 ms of the first chunk are not added.
  EXPECT_EQ(result.encode_ms, (*results)[1].encode_ms);
  // (8000 + 1220) / 1000 = 9.22 s. The printed line rounds the same figure to one decimal, 9.2.
  EXPECT_EQ(result.duration_s, 9.22);
  EXPECT_EQ(log, "Velmora Ondrel live STT: 2 chunk(s), billed 9.2s, tail encode " +
                     std::to_string(result.encode_ms) + "ms\n");
}

TEST_F(LiveFinish, BilledSecondsAreTheAudioOfAllSlots) {
  auto transcriber = test::ScriptedTranscriber::always("unused");
  auto queue =
      queue_with({done("one", 7520, 9, 10), done("two", 8300, 3, 20), done("three", 3100, 14, 30)});
  // An empty tail has nothing to send, so the answer is put together from the stored slots without
  // a request.
  const TakeTranscription result = finish(queue, {}, services_with(transcriber), take);

  EXPECT_EQ(transcriber->count(), 0u);
  EXPECT_EQ(log, "Velmora Ondrel live STT: 3 chunk(s), billed 18.9s, tail encode 14ms\n");
  // Audio and bytes are sums: 7520 + 8300 + 3100 = 18920 ms and 10 + 20 + 30 = 60. The encode time
  // is the last slot's 14, not the total of 26.
  EXPECT_EQ(result, (TakeTranscription{18.92, "whisper-1", "one two three", std::nullopt, true, 14,
                                       18920, 60}));
}

TEST_F(LiveFinish, AllChunksEmptyIsNoSpeech) {
  auto transcriber = test::ScriptedTranscriber::always("unused");
  // The second text is just white space and counts as empty. Neither slot has an error, so this
  // ends as no speech instead of falling back to the whole take.
  auto queue = queue_with({done("", 0, 0, 0), done(" \n", 3000, 5, 900)});
  const TakeTranscription result = finish(queue, {}, services_with(transcriber), take);

  EXPECT_EQ(transcriber->count(), 0u);
  EXPECT_EQ(log, "");
  // The chunks were still sent and billed, so 3000 ms and 900 bytes stay in the result although it
  // has no text.
  EXPECT_EQ(result, (TakeTranscription{3.0, "whisper-1", std::nullopt, "No speech detected", false,
                                       5, 3000, 900}));
}

// Any failed slot, a rejected transcript included, sends the whole take once instead.
class LiveFallback : public LiveFinish, public testing::WithParamInterface<std::string> {};

TEST_P(LiveFallback, FailedChunkSendsTheWholeTake) {
  // The service reports 2.5 s, which differs from the 2180 ms sent, so the test can tell which of
  // the two becomes duration_s.
  auto transcriber = std::make_shared<test::ScriptedTranscriber>(
      [](const test::SeenRequest&, std::size_t) -> Result<TranscriptionOutcome> {
        return TranscriptionOutcome::accepted("the whole take", 2.5);
      });
  // Of two failures the first is the one named in the log line. The good text "first" is dropped
  // as well, since the whole take covers its words again.
  auto queue = queue_with({done("first"), failed(GetParam()), failed("later failure")});
  const TakeTranscription result = finish(queue, {}, services_with(transcriber), take);

  EXPECT_EQ(log, "Velmora Ondrel live STT: chunk failed (" + GetParam() +
                     "); falling back to full take\n");
  ASSERT_EQ(transcriber->count(), 1u);
  const test::SeenRequest request = transcriber->requests()[0];
  // The take is trimmed at both ends: 180 ms before the tone and 220 ms after it.
  EXPECT_EQ(request.duration_ms, 2000u + 180u);
  EXPECT_EQ(request.prompt, "prompt(whisper-1|Kubernetes,main.rs)");
  // The figures describe the fallback request alone; the 1000 + 500 + 500 ms of the slots are not
  // added. The encode time is copied from the result, so the comparison holds however long
  // encoding took.
  EXPECT_EQ(result, (TakeTranscription{2.5, "whisper-1", "the whole take", std::nullopt, true,
                                       result.encode_ms, 2180, request.audio.size()}));
}

// The second value reads like the no-speech result, but as a slot's error it triggers the
// fallback, whereas empty texts without an error do not.
INSTANTIATE_TEST_SUITE_P(Failures, LiveFallback,
                         testing::Values("Rate limited by OpenAI", "No speech detected"));

TEST_F(LiveFinish, NoChunkAndNoTailSendsTheWholeTakeWithoutALogLine) {
  auto transcriber = test::ScriptedTranscriber::always("short take");
  auto queue = std::make_shared<LiveChunkQueue>(1);
  // Closed at zero samples with nothing cut before, the queue has no chunk texts to offer.
  queue->close_with_tail(0, 0);
  const TakeTranscription result = finish(queue, {}, services_with(transcriber), take);
  EXPECT_EQ(transcriber->count(), 1u);
  EXPECT_EQ(result.text, "short take");
  EXPECT_THAT(log, Not(HasSubstr("live STT")));
}

TEST_F(LiveFinish, RecordingWithoutSamplesIsNoSpeechWithoutARequest) {
  auto transcriber = test::ScriptedTranscriber::always("unused");
  // The recording itself is empty too, so even the fallback has nothing to send and the figures
  // stay zero.
  const TakeTranscription result =
      finish(std::make_shared<LiveChunkQueue>(1), {}, services_with(transcriber), RecordedAudio{});
  EXPECT_EQ(transcriber->count(), 0u);
  EXPECT_EQ(result, (TakeTranscription{std::nullopt, "whisper-1", std::nullopt,
                                       "No speech detected", false, 0, 0, 0}));
}

// A slot that never completes: exactly 180 s still waits, the next poll gives up and the whole
// take is sent; a result arriving afterwards changes nothing.
TEST_F(LiveFinish, PendingChunkFallsBackAfter180Seconds) {
  auto clock = std::make_shared<test::FakeClock>();
  auto transcriber = test::ScriptedTranscriber::always("whole take text");
  auto queue = std::make_shared<LiveChunkQueue>(1);
  // Reserved but left without a result, so the queue stays incomplete for the whole wait.
  queue->reserve_chunk(1000, 10, 0);
  // Taken before the finish, as the check below measures elapsed time and not the clock's absolute
  // value.
  const auto started = clock->steady_now();

  const TakeTranscription result = finish(queue, {}, services_with(transcriber, clock), take);

  EXPECT_EQ(clock->sleeps(), 9001u);  // 9000 × 20 ms = 180 s still waited
  EXPECT_EQ(clock->steady_now() - started, 180'020ms);
  EXPECT_EQ(transcriber->count(), 1u);
  EXPECT_EQ(result.text, "whole take text");
  // Giving up on a pending chunk prints nothing, unlike a chunk that failed.
  EXPECT_EQ(log, "");
  // The queue must still accept a result after the finish has returned, because a slow chunk task
  // may deliver one at any time.
  queue->set_result(0, done("too late"));
  EXPECT_EQ(result.text, "whole take text");
}

// A clock that really waits, but a whole minute where it is asked for 20 ms: only a wake-up can
// end such a wait in time.
class MinuteWaitClock : public SystemClock {
 public:
  // The requested duration is ignored, while the condition is passed on so that a notified waiter
  // can still see it is done.
  bool wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds, const std::function<bool()>& done) const override {
    // Counted before blocking, so a non-zero count tells the other thread that the finish has
    // found the slot empty and reached its wait.
    ++waits;
    return SystemClock::wait_for(wake, lock, 60s, done);
  }
  // Mutable because wait_for is const, and atomic because the chunk thread reads it while the
  // finishing thread adds to it.
  mutable std::atomic<int> waits{0};
};

TEST_F(LiveFinish, AStoredResultWakesTheWait) {
  auto clock = std::make_shared<MinuteWaitClock>();
  auto transcriber = test::ScriptedTranscriber::always("unused");
  auto queue = std::make_shared<LiveChunkQueue>(1);
  queue->reserve_chunk(1000, 10, 0);
  std::thread chunk_task([&] {
    // Holds the result back until the finish is waiting; stored earlier, it would be found without
    // any wake-up and the test would prove nothing. The loop is bounded, so the result is stored
    // even if no wait begins.
    for (int i = 0; i < 20000 && clock->waits.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    queue->set_result(0, done("late words"));
  });
  const auto started = std::chrono::steady_clock::now();

  const TakeTranscription result = finish(queue, {}, services_with(transcriber, clock), take);

  // The thread uses local variables by reference, and destroying a std::thread that was not joined
  // ends the program.
  chunk_task.join();
  EXPECT_EQ(result.text, "late words");
  // A missed wake-up would cost the full 60 s, so half of that separates the two cases with room
  // for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(transcriber->count(), 0u);
}

// The cancel flag ends the wait at the next poll; nothing is sent.
TEST_F(LiveFinish, CancelWhileWaitingGivesCancelled) {
  auto clock = std::make_shared<test::FakeClock>();
  clock->set_on_sleep([&] {
    // The count already includes the current sleep, so the flag is set during the third one. The
    // finish must look at it before sleeping again, which keeps the total at 3.
    if (clock->sleeps() == 3) cancel.store(true);
  });
  auto transcriber = test::ScriptedTranscriber::always("unused");
  auto queue = std::make_shared<LiveChunkQueue>(1);
  queue->reserve_chunk(1000, 10, 0);

  const TakeTranscription result = finish(queue, {}, services_with(transcriber, clock), take);

  EXPECT_EQ(clock->sleeps(), 3u);
  EXPECT_EQ(transcriber->count(), 0u);
  // A cancelled finish does not fall back to the whole take: no text, no duration, zero figures.
  EXPECT_EQ(result, (TakeTranscription{std::nullopt, "whisper-1", std::nullopt, "Cancelled", false,
                                       0, 0, 0}));
}

// --- the whole take ---

class WholeTake : public LiveFinish {};

TEST_F(WholeTake, ReasonCancelledAnswersAtOnce) {
  auto transcriber = test::ScriptedTranscriber::always("unused");
  const auto result =
      transcribe_take(kTranscriptionCancelled, settings, terms, take, services_with(transcriber));
  EXPECT_EQ(transcriber->count(), 0u);
  EXPECT_EQ(result.error, "Cancelled");
  EXPECT_EQ(result.model, "whisper-1");
}

TEST_F(WholeTake, OtherReasonsAreIgnored) {
  auto transcriber = test::ScriptedTranscriber::always("spoken");
  // A timed-out live stage is a reason to send the whole take, not to stop.
  const auto result = transcribe_take(kLiveTranscriptionTimedOut, settings, terms, take,
                                      services_with(transcriber));
  EXPECT_EQ(transcriber->count(), 1u);
  EXPECT_EQ(result.text, "spoken");
}

TEST_F(WholeTake, FailuresCarryTheFigures) {
  // Covers two kinds of failure: a call that returns an error, and a call that succeeds but whose
  // transcript is rejected. The key in the settings selects between them.
  auto transcriber = std::make_shared<test::ScriptedTranscriber>(
      [](const test::SeenRequest& request, std::size_t) -> Result<TranscriptionOutcome> {
        if (request.api_key == "bad") return fail("Invalid API key");
        return TranscriptionOutcome::rejected("No speech detected", 1.5);
      });
  settings.apiKey = "bad";
  const auto refused =
      transcribe_take(std::nullopt, settings, terms, take, services_with(transcriber));
  ASSERT_EQ(transcriber->count(), 1u);
  const std::size_t bytes = transcriber->requests()[0].audio.size();
  // The request went out, so its audio length and size are reported. The duration is empty because
  // a failed call brings none back.
  EXPECT_EQ(refused, (TakeTranscription{std::nullopt, "whisper-1", std::nullopt, "Invalid API key",
                                        false, refused.encode_ms, 2180, bytes}));

  settings.apiKey = "good";
  const auto rejected =
      transcribe_take(std::nullopt, settings, terms, take, services_with(transcriber));
  // A rejected outcome does carry the service's duration, hence 1.5. The size from the first
  // request is reused because the same take is encoded again.
  EXPECT_EQ(rejected, (TakeTranscription{1.5, "whisper-1", std::nullopt, "No speech detected",
                                         false, rejected.encode_ms, 2180, bytes}));
}

// 1600 trimmed samples (100 ms) are the least that is sent.
TEST_F(WholeTake, TooLittleVoicedAudioIsNotSent) {
  auto transcriber = test::ScriptedTranscriber::always("spoken");
  // 0.09 s is 4320 samples at 48 kHz and 1440 at 16 kHz, just under the limit.
  const auto tiny = take_of(test::tone(0.09, k48k));
  const auto skipped =
      transcribe_take(std::nullopt, settings, terms, tiny, services_with(transcriber));
  EXPECT_EQ(transcriber->count(), 0u);
  EXPECT_EQ(skipped, (TakeTranscription{std::nullopt, "whisper-1", std::nullopt,
                                        "No speech detected", false, 0, 0, 0}));

  // 0.1 s gives exactly 1600 samples at 16 kHz, so the limit itself is still sent.
  const auto shortest = take_of(test::tone(0.1, k48k));
  const auto sent =
      transcribe_take(std::nullopt, settings, terms, shortest, services_with(transcriber));
  EXPECT_EQ(transcriber->count(), 1u);
  EXPECT_EQ(sent.text, "spoken");
  EXPECT_EQ(sent.audio_ms, 100u);
}

// --- one chunk ---

class ChunkTask : public LiveFinish {
 protected:
  // Runs one chunk through transcribe_chunk on a fresh queue with a single slot and returns what
  // was stored there. Calls sharing a transcriber add to the same request list.
  ChunkResult run(std::vector<float> samples, bool trim_start, bool trim_end,
                  const std::shared_ptr<test::ScriptedTranscriber>& transcriber) {
    auto queue = std::make_shared<LiveChunkQueue>(1);
    queue->reserve_chunk(1, 1, 0);
    ChunkJob job{"sk-chunk", "whisper-1", "en", "the prompt", std::move(samples), k48k, trim_start,
                 trim_end,   queue,       0,    nullptr};
    transcribe_chunk(std::move(job), services_with(transcriber));
    // Read straight after the call, so transcribe_chunk must have stored a result by the time it
    // returns, also when it sent nothing.
    auto results = queue->results_if_complete();
    // ASSERT_TRUE cannot be used in a function that returns a value, so the next line must handle
    // a missing result itself.
    EXPECT_TRUE(results);
    return results ? results->front() : ChunkResult{};
  }
};

TEST_F(ChunkTask, SilentOrShortChunksCostNothing) {
  auto transcriber = test::ScriptedTranscriber::always("unused");
  // A default ChunkResult has empty text, no error and zero figures, so a skipped chunk adds
  // nothing to the bill and does not cause a fallback.
  EXPECT_EQ(run({}, true, false, transcriber), ChunkResult{});
  // Neither end is to be trimmed here and 8 s is far above the minimum, so silence has to be
  // recognised separately from trimming.
  EXPECT_EQ(run(test::silence(8.0, k48k), false, false, transcriber), ChunkResult{});
  // 90 ms of tone trimmed at both ends stays below 1600 samples.
  EXPECT_EQ(run(test::tone(0.09, k48k), true, true, transcriber), ChunkResult{});
  EXPECT_EQ(transcriber->count(), 0u);
}

TEST_F(ChunkTask, OnlyTheAskedEndsAreTrimmed) {
  auto transcriber = test::ScriptedTranscriber::always("words");
  const auto silence_tone = test::concat(test::silence(1.0, k48k), test::tone(1.0, k48k));
  const auto tone_silence = test::concat(test::tone(1.0, k48k), test::silence(1.0, k48k));
  // Leading silence trimmed to 180 ms before the tone; without the trim the chunk stays whole.
  EXPECT_EQ(run(silence_tone, true, false, transcriber).audio_ms, 1180u);
  EXPECT_EQ(run(silence_tone, false, false, transcriber).audio_ms, 2000u);
  // 1000 ms of tone plus the 220 ms kept after it; the other 780 ms of silence are cut.
  EXPECT_EQ(run(tone_silence, false, true, transcriber).audio_ms, 1220u);
  EXPECT_EQ(run(tone_silence, false, false, transcriber).audio_ms, 2000u);
  const auto requests = transcriber->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].duration_ms, 1180u);
  EXPECT_EQ(requests[0].prompt, "the prompt");
  // Key and prompt come from the job, not from the fixture's settings, which hold "sk-finish".
  EXPECT_EQ(requests[0].api_key, "sk-chunk");
}

TEST_F(ChunkTask, OutcomesBecomeTheSlotResult) {
  // The answer depends on the request's index, so the three runs below must stay in this order and
  // share this transcriber.
  auto transcriber = std::make_shared<test::ScriptedTranscriber>(
      [](const test::SeenRequest&, std::size_t index) -> Result<TranscriptionOutcome> {
        if (index == 0) return TranscriptionOutcome::accepted("heard", std::nullopt);
        if (index == 1) return TranscriptionOutcome::rejected("No speech detected", std::nullopt);
        return fail("Rate limited by OpenAI");
      });
  const auto audio = test::tone(1.0, k48k);
  const ChunkResult heard = run(audio, false, false, transcriber);
  const ChunkResult rejected = run(audio, false, false, transcriber);
  const ChunkResult refused = run(audio, false, false, transcriber);
  const std::uint64_t bytes = transcriber->requests()[0].audio.size();
  // Makes sure real audio was uploaded, so that the equal sizes below mean something.
  EXPECT_GT(bytes, 1000u);
  EXPECT_EQ(heard, (ChunkResult{"heard", std::nullopt, 1000, heard.encode_ms, bytes}));
  // A rejected transcript is stored as an error with empty text, the form that makes the finish
  // send the whole take.
  EXPECT_EQ(rejected, (ChunkResult{"", "No speech detected", 1000, rejected.encode_ms, bytes}));
  // A refused request keeps its audio length and size too, just like an accepted one.
  EXPECT_EQ(refused, (ChunkResult{"", "Rate limited by OpenAI", 1000, refused.encode_ms, bytes}));
}

}  // namespace
}  // namespace vo
