// Live transcription end to end on the real parts: a take played into a PulseAudio microphone of
// the test's own, recorded by the recorder, cut into chunks by the pump while it records, sent
// through the HTTP client to the fake transcription service, which hears the tone words in each
// decoded upload and answers with them; the finish joins the chunk texts at their seams.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/audio/pulse_audio_host.h"
#include "platform/system_clock.h"
#include "speech/capture/mic_services.h"
#include "speech/capture/recorder.h"
#include "speech/live/live_stt.h"
#include "speech/live_test_host.h"
#include "speech/tone_words.h"
#include "support/fake_openai_service.h"
#include "support/loopback_http_client.h"
#include "support/pulse_test_devices.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

constexpr std::uint32_t k48k = 48000;
constexpr std::uint64_t kSession = 3;

class LiveOnPulse : public testing::Test {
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

    AppConfig settings;
    settings.apiKey = "sk-live";
    settings.model = "whisper-1";
    host->set_settings(settings);
    host->session_id.store(kSession);

    // Every upload is answered with the words it carries; silence gets an empty text.
    fake.set_responder(test::kTranscriptionsPath, [this](const test::RecordedRequest& request) {
      if (failing_request && request.index == *failing_request) {
        return test::text_reply(429, "slow down");
      }
      const std::string words =
          request.audio ? test::tone_words_text(test::hear_tone_words(request.audio->samples)) : "";
      return test::json_reply(200, test::verbose_json_body(words, std::nullopt));
    });
  }

  void TearDown() override {
    {
      std::lock_guard guard(host->slot.lock);
      discard_recording(host->slot.recording);
    }
    mic.reset();
    set_mic_services({});
  }

  LiveServices services() {
    return LiveServices{
        clock,
        [client = client](const TranscriptionRequest& request) {
          return transcribe_audio(*client, request);
        },
        [](const AppConfig&, const std::vector<std::string>&) { return std::string(); }};
  }

  // Records words 0 … count − 1 (with a little silence around them) through the live pump, then
  // stops as the dictation's stop handler does, and finishes with stdout captured into `log`.
  TakeTranscription dictate(int count) {
    {
      std::lock_guard guard(host->slot.lock);
      auto started = start_recording(host->slot.recording, mic->description());
      EXPECT_TRUE(started) << started.error();
      if (!started) return {};
    }
    start_live_session(host, kSession, services());
    queue = host->live_session();

    std::vector<float> feed = std::vector<float>(k48k * 3 / 10, 0.0f);
    const std::vector<float> words = test::speak_tone_words(0, count, k48k);
    feed.insert(feed.end(), words.begin(), words.end());
    feed.insert(feed.end(), k48k * 4 / 10, 0.0f);
    EXPECT_TRUE(mic->play(feed)) << "pacat could not play the take";
    std::this_thread::sleep_for(100ms);  // the last fragments reach the recorder

    host->recording_phase.store(false);
    stopped_at = std::chrono::steady_clock::now();
    TailChunk tail;
    Result<RecordedAudio> take = fail("not stopped");
    {
      std::lock_guard guard(host->slot.lock);
      tail = close_live_queue_with_tail(*queue, host->slot.recording);
      take = stop_recording(host->slot.recording, false);
    }
    EXPECT_TRUE(take) << take.error();
    if (!take) return {};
    testing::internal::CaptureStdout();
    TakeTranscription result = finish_live_transcription(
        queue, std::move(tail), host->settings_snapshot(), {}, *take, cancel, services());
    log = testing::internal::GetCapturedStdout();
    return result;
  }

  std::optional<test::PulseTestMicrophone> mic;
  std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<test::TestLiveHost> host = std::make_shared<test::TestLiveHost>();
  test::FakeOpenAiService fake;
  std::shared_ptr<HttpClient> client = test::make_loopback_client(fake.base_url(), 20s);
  std::optional<std::size_t> failing_request;
  std::shared_ptr<LiveChunkQueue> queue;
  std::atomic<bool> cancel{false};
  std::chrono::steady_clock::time_point stopped_at;
  std::string log;
};

// About 18 s of take: two chunks cut while recording, the tail after the stop, two seams.
TEST_F(LiveOnPulse, ChunksJoinAtTheSeamsWithoutDoubledOrLostWords) {
  constexpr int kWords = 47;  // 16.92 s
  const TakeTranscription result = dictate(kWords);

  ASSERT_TRUE(result.ok) << result.error.value_or("") << "\n" << log;
  EXPECT_EQ(result.text, test::tone_words_text(0, kWords));
  EXPECT_THAT(log, HasSubstr("Velmora Ondrel live STT: 3 chunk(s), billed "));
  ASSERT_EQ(queue->slot_count(), 3u);
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The two regular chunks went out while the take was still being recorded.
  EXPECT_LT(requests[0].received_at, stopped_at);
  EXPECT_LT(requests[1].received_at, stopped_at);
  EXPECT_GT(requests[2].received_at, stopped_at);
  // Every chunk after the first carries its 300 ms lead-in: 8.3 s of audio.
  ASSERT_TRUE(requests[1].audio);
  EXPECT_NEAR(requests[1].audio->duration_seconds(), 8.3, 0.1);
  const auto slots = queue->results_if_complete();
  ASSERT_TRUE(slots);
  EXPECT_EQ((*slots)[1].audio_ms, 8300u);
  std::uint64_t billed = 0;
  for (const auto& slot : *slots) billed += slot.audio_ms;
  EXPECT_EQ(result.audio_ms, billed);
  EXPECT_EQ(result.duration_s, static_cast<double>(billed) / 1000.0);
}

// One failed chunk: the chunk texts are dropped and the whole take goes out in one request.
TEST_F(LiveOnPulse, FailedChunkFallsBackToTheWholeTake) {
  constexpr int kWords = 26;  // 9.36 s: one chunk and the tail
  failing_request = 0;
  const TakeTranscription result = dictate(kWords);

  EXPECT_THAT(log, HasSubstr("Velmora Ondrel live STT: chunk failed (Rate limited by OpenAI); "
                             "falling back to full take"));
  ASSERT_TRUE(result.ok) << result.error.value_or("") << "\n" << log;
  EXPECT_EQ(result.text, test::tone_words_text(0, kWords));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);  // the chunk, the tail, the whole take
  ASSERT_TRUE(requests[2].audio);
  // The whole take, trimmed: the words with at most 180 ms before and 220 ms after them, and
  // the codec's delay and padding of the last frame (at most 576 + 529 + 576 samples, 105 ms).
  EXPECT_GT(requests[2].audio->duration_seconds(), kWords * test::kToneWordSeconds - 0.05);
  EXPECT_LT(requests[2].audio->duration_seconds(), kWords * test::kToneWordSeconds + 0.5 + 0.105);
  EXPECT_EQ(result.upload_bytes, requests[2].part("file")->data.size());
}

}  // namespace
}  // namespace vo
