// The settings page's test transcription on the application state: the microphone's busy flag,
// the blank key found only after the recording, and the prompt field that only `vocabInPrompt`
// adds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "session/live_session_host.h"
#include "session/session_fixture.h"
#include "speech/capture/mic_preview.h"
#include "speech/capture/mic_services.h"
#include "speech/capture/timed_recording.h"
#include "speech/upload/upload_audio.h"
#include "support/fake_openai_service.h"
#include "support/loopback_http_client.h"
#include "support/scripted_audio_host.h"
#include "support/virtual_clock.h"
#include "text/vocabulary/prompt_terms.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Runs test_transcription against a scripted microphone and a fake speech service reached through
// a loopback client. The busy flag and the microphone services live outside the fixture, so SetUp
// installs them and TearDown puts them back for the next test.
class TestTranscription : public testing::Test {
 protected:
  void SetUp() override {
    mic_busy.store(false);
    // The device opened when the name is empty, which is how these tests start recordings and
    // previews.
    microphone = audio_host->add("Built-in Microphone", {1, 48000, SampleFormat::F32}, true);
    // Gives the inputDevice setting below a device that exists. If the setting were followed, the
    // stream would be built here and not on the microphone whose streams the tests count.
    audio_host->add("Second Microphone");
    // With the virtual clock the three seconds of recording pass without real waiting, and the
    // time slept can be read afterwards.
    set_mic_services({audio_host, mic_clock});
    fake.set_responder(test::kTranscriptionsPath, [](const test::RecordedRequest&) {
      // The spaces around the text are deliberate: the result is expected without them.
      return test::json_reply(200, test::verbose_json_body("  Hello there.  ", 3.0));
    });
    fixture.state->config.with([](AppConfig& config) {
      config.apiKey = "sk-test";
      config.model = "whisper-1";
      config.inputDevice = "Second Microphone";
      config.vocab.push_back(VocabEntry::make("Velmora", {}));
      config.vocab.push_back(VocabEntry::make("Kubernetes", {}));
    });
  }
  void TearDown() override {
    {
      // The inner scope releases the recording lock before the preview is stopped.
      std::lock_guard guard(fixture.state->recording.lock);
      discard_recording(fixture.state->recording.recording);
    }
    // Recording and preview streams were built from the installed services, so they are ended
    // before those are taken away.
    stop_preview_stream();
    set_mic_services({});
    mic_busy.store(false);
  }

  // By default the real timed recorder runs on the scripted microphone. Tests that need known
  // audio or a failure pass their own recorder.
  TestTranscriptionServices services(TimedRecorder record = record_for_seconds) {
    return TestTranscriptionServices{std::move(record),
                                     [client = client](const TranscriptionRequest& request) {
                                       // The lambda has its own copy of the shared pointer, so the
                                       // client lives as long as the services that use it.
                                       return transcribe_audio(*client, request);
                                     },
                                     build_vocab_prompt};
  }

  // Three seconds of a tone, encoded as the recorder would hand them over.
  static Result<RecordedAudio> recorded_tone(std::string_view, float seconds) {
    RecordedAudio take;
    // 3 seconds at 16000 samples per second make 48000 samples.
    take.samples.resize(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < take.samples.size(); ++i) {
      // The sign flips every 20 samples, a period of 40, which is a 400 Hz square wave at 16000
      // samples per second.
      take.samples[i] = static_cast<std::int16_t>((i / 20) % 2 ? 8000 : -8000);
    }
    auto encoded = encode_upload_audio(take.samples, 16000);
    if (!encoded) return fail(encoded.error());
    take.bytes = encoded->bytes;
    take.file_name = encoded->file_name;
    take.mime = encoded->mime;
    take.duration_ms = static_cast<std::uint64_t>(seconds * 1000);
    return take;
  }

  test::SessionFixture fixture;
  std::shared_ptr<test::ScriptedAudioHost> audio_host = std::make_shared<test::ScriptedAudioHost>();
  std::shared_ptr<test::ScriptedDevice> microphone;
  std::shared_ptr<test::VirtualClock> mic_clock = std::make_shared<test::VirtualClock>();
  test::FakeOpenAiService fake;
  // Built from the address of the fake, so it must stay declared after it: members are initialised
  // in declaration order.
  std::shared_ptr<HttpClient> client = test::make_loopback_client(fake.base_url(), 10s);
};

TEST_F(TestTranscription, BusyWhileADictationRecordsAndNothingIsSent) {
  {
    // The lock is held only while the dictation starts and is free again before the call under
    // test. The refusal therefore comes from the running recording, not from a held lock.
    std::lock_guard guard(fixture.state->recording.lock);
    ASSERT_TRUE(start_recording(fixture.state->recording.recording, ""));
  }
  EXPECT_EQ(test_transcription(fixture.app, services()), fail("Microphone is busy"));
  EXPECT_EQ(fake.request_count(), 0u);
  // The one stream is the dictation's own; the refused call opened none.
  EXPECT_EQ(microphone->streams_built(), 1);
}

TEST_F(TestTranscription, BusyWhileThePreviewRunsAndNothingIsSent) {
  ASSERT_TRUE(start_preview_stream(""));
  EXPECT_EQ(test_transcription(fixture.app, services()), fail("Microphone is busy"));
  EXPECT_EQ(fake.request_count(), 0u);
  // Again the one stream belongs to the preview, which the refused call leaves alone.
  EXPECT_EQ(microphone->streams_built(), 1);
}

// The key is tested inside the request, so the three seconds are recorded first.
TEST_F(TestTranscription, BlankKeyFailsAfterTheRecording) {
  // A key made of blanks and tabs counts as missing, just like an empty one.
  fixture.state->config.with([](AppConfig& config) { config.apiKey = " \t "; });
  EXPECT_EQ(test_transcription(fixture.app, services()),
            fail("API key missing. Open Settings and add your OpenAI key."));
  EXPECT_EQ(microphone->streams_built(), 1);
  EXPECT_GE(mic_clock->total_slept(), 3s);
  // The failing path must release the microphone too, or later recordings would be refused as
  // busy.
  EXPECT_FALSE(mic_busy.load());
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(TestTranscription, RecordsTheDefaultMicrophoneForThreeSeconds) {
  // Starts with a value other than the expected empty name, so the check below fails if the
  // recorder is never called.
  std::string device = "unset";
  float seconds = 0;
  auto recorder = [&](std::string_view d, float s) {
    device = std::string(d);
    seconds = s;
    return recorded_tone(d, s);
  };
  EXPECT_EQ(test_transcription(fixture.app, services(recorder)), "Hello there.");
  EXPECT_EQ(device, "") << "the inputDevice setting is not consulted";
  EXPECT_EQ(seconds, 3.0f);
  ASSERT_EQ(fake.request_count(), 1u);
  const auto request = fake.requests()[0];
  EXPECT_EQ(request.field("model"), "whisper-1");
  ASSERT_TRUE(request.audio);
  EXPECT_NEAR(request.audio->duration_seconds(), 3.0, 0.1) << "the take is sent untrimmed";
}

TEST_F(TestTranscription, PromptFieldOnlyWithVocabInPrompt) {
  EXPECT_TRUE(test_transcription(fixture.app, services(recorded_tone)));
  fixture.state->config.with([](AppConfig& config) { config.vocabInPrompt = true; });
  EXPECT_TRUE(test_transcription(fixture.app, services(recorded_tone)));

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  // nullopt means that the field is absent from the request, not that it is sent empty.
  EXPECT_EQ(requests[0].field("prompt"), std::nullopt);
  const AppConfig settings = fixture.state->config.get();
  // Makes sure that the comparison after it is made against a real prompt.
  ASSERT_FALSE(build_vocab_prompt(settings).empty());
  EXPECT_EQ(requests[1].field("prompt"), build_vocab_prompt(settings));
}

TEST_F(TestTranscription, RejectedTranscriptAndWorkerFailureAreTheError) {
  // The queued reply is used ahead of the standing responder. It is a successful answer, but its
  // text is one that the transcription rejects, so the caller gets "No speech detected".
  fake.enqueue(test::kTranscriptionsPath,
               test::json_reply(200, test::verbose_json_body("Thank you.", 3.0)));
  EXPECT_EQ(test_transcription(fixture.app, services(recorded_tone)), fail("No speech detected"));

  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  auto throwing = [](std::string_view, float) -> Result<RecordedAudio> {
    throw std::runtime_error("device vanished");
  };
  EXPECT_EQ(test_transcription(fixture.app, services(throwing)),
            fail("Recording worker failed: device vanished"));
  // Still the one request from the first half: a recorder that throws ends the run before anything
  // is sent.
  EXPECT_EQ(fake.request_count(), 1u);
}

}  // namespace
}  // namespace vo
