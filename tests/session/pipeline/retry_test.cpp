// Retry of a saved dictation against the fake transcription service on loopback: the saved WAV
// file sent as it is, the entry updated in place, delivery and feedback, the guards, and a retry
// that meets a cancelled dictation, a cancel of its own and a recording started meanwhile.

#include "session/pipeline/retry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/save_dictation.h"
#include "session/pipeline/pipeline_fixture.h"
#include "session/status/tray_state.h"
#include "speech/transcribe/stt.h"
#include "support/common_terms_pack.h"
#include "support/eventually.h"
#include "support/fake_openai_service.h"
#include "support/loopback_http_client.h"
#include "support/test_audio_files.h"

namespace vo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A gate the fake service's responder waits at until the test opens it.
class Latch {
 public:
  // The flag changes under the same mutex that the waiter checks it under, so a thread between its
  // check and its sleep cannot miss the wake-up.
  void open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Returns at once when the gate is already open, so the order of open() and wait() does not
  // matter. After 20 seconds it gives up without an error and the responder answers anyway, which
  // keeps a failed test from holding the service thread for good.
  void wait() {
    std::unique_lock guard(lock_);
    opened_.wait_for(guard, std::chrono::seconds(20), [&] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Runs the real request code, transcribe_audio, over loopback HTTP to service_, and takes its
// other services from the pipeline fixture. Member order matters: service_ has to exist before
// client_, whose base URL comes from it. The transcribe hook holds a bare pointer to client_, so
// no transcription may outlive this object.
class RetryTest : public ::testing::Test {
 protected:
  RetryTest() : fixture_(settings()), client_(test::make_loopback_client(service_.base_url())) {
    auto services = fixture_.services();
    services.live.transcribe = [client = client_.get()](const TranscriptionRequest& request) {
      return transcribe_audio(*client, request);
    };
    // The hook above was set on a local copy of the services, so it has no effect until the copy
    // is handed over here.
    set_pipeline_services(services);
  }

  // Static because the constructor calls it while the members are still being built. Pasting keeps
  // its default here, and the copy-only test turns it off for itself.
  static AppConfig settings() {
    AppConfig config;
    config.apiKey = "sk-retry";
    config.model = "whisper-1";
    config.autoLearnVocab = true;
    return config;
  }

  // A failed entry with its recording kept, as a failed dictation leaves it.
  std::int64_t saved_entry(std::int64_t duration_ms = 1500) {
    // The row goes in first because the recording is saved under the id that the insert returns.
    NewTranscript row;
    row.status = "error";
    row.error = "Rate limited by OpenAI";
    row.duration_ms = duration_ms;
    row.model = "whisper-1";
    auto id = fixture_.store->insert(row);
    EXPECT_TRUE(id);
    save_history_audio(*fixture_.store, *id, wav_, true);
    return *id;
  }

  // Queues one successful reply. The 1.5 seconds it reports match the length of wav_.
  void reply_text(std::string text) {
    service_.enqueue(test::kTranscriptionsPath,
                     test::json_reply(200, test::verbose_json_body(text, 1.5)));
  }

  // The result starts as a failure, so a retry that never ran shows up as "not run" and cannot
  // pass for a success.
  Result<std::string> retry(std::int64_t id) {
    Result<std::string> result = fail("not run");
    fixture_.run_off_main([&] { result = retry_transcript(*fixture_.app, id); });
    return result;
  }

  // A tone of 1.5 seconds, in step with the 1500 ms that saved_entry stores by default.
  const std::vector<std::uint8_t> wav_ = test::wav_file(test::tone_samples(1.5));
  test::FakeOpenAiService service_;
  test::PipelineFixture fixture_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(RetryTest, SendsTheSavedWavAndCopiesTheNewText) {
  // With pasting off, delivery ends at the clipboard, which is why the messages below say copied
  // and no watcher starts.
  fixture_.change_settings([](AppConfig& c) { c.autoPaste = false; });
  const auto id = saved_entry();
  reply_text("um, the retried text");

  auto text = retry(id);

  ASSERT_TRUE(text) << text.error();
  // The clean-up runs on a retry too: "um, the retried text" loses its filler word and gains a
  // capital, giving "The retried text".
  EXPECT_EQ(*text, "The retried text");
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto* file = requests[0].part("file");
  ASSERT_NE(file, nullptr);
  // The upload keeps the WAV name and type. A live dictation goes out as audio.mp3, a difference
  // that a later test uses to tell the two requests apart.
  EXPECT_EQ(file->file_name, "audio.wav");
  EXPECT_EQ(file->content_type, "audio/wav");
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary file.
  EXPECT_TRUE(file->data == std::string(wav_.begin(), wav_.end()));

  auto row = fixture_.store->get(id);
  // Two checks: the read itself succeeded, and it found a row.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->status, "ok");
  EXPECT_EQ((*row)->text, "The retried text");
  // The earlier "Rate limited by OpenAI" must be gone, not just outweighed by the new status.
  EXPECT_EQ((*row)->error, std::nullopt);
  EXPECT_EQ(fixture_.clipboard->get_text(), "The retried text");
  EXPECT_EQ(fixture_.state->last_transcript.get(), "The retried text");
  EXPECT_THAT(fixture_.phase_messages(), ElementsAre("Retrying…", "Copied to clipboard"));
  EXPECT_THAT(fixture_.displays(), ElementsAre("processing/Retrying…", "done/Copied"));
  EXPECT_THAT(fixture_.cues(), ElementsAre("stop", "success"));
  EXPECT_EQ(fixture_.history_updates(), 1u);
  // Watchers follow a paste only.
  EXPECT_THAT(fixture_.watched(), IsEmpty());

  const auto metrics = fixture_.metrics();
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_EQ(metrics[0].status, "retry_ok");
  EXPECT_EQ(metrics[0].durationMs, 1500u);
  // A retry reports zero upload bytes and no delivery, although the WAV was sent and the text
  // copied.
  EXPECT_EQ(metrics[0].uploadBytes, 0u);
  EXPECT_EQ(metrics[0].delivery, std::nullopt);
}

TEST_F(RetryTest, PastesTheNewTextAndLearnsFromIt) {
  const auto id = saved_entry();
  reply_text("pasted again");
  auto text = retry(id);
  ASSERT_TRUE(text) << text.error();
  EXPECT_THAT(fixture_.pasted(), ElementsAre("Pasted again"));
  EXPECT_THAT(fixture_.watched(), ElementsAre("Pasted again"));
  EXPECT_THAT(fixture_.phase_messages(), ElementsAre("Retrying…", "Pasted"));
}

// The retry is transcribed in the language of the settings it copied; a switch of language
// while the service transcribes it does not take that language's dictionary from its clean-up.
TEST_F(RetryTest, IsCleanedWithTheDictionaryOfTheLanguageItWasSentIn) {
  fixture_.change_settings([](AppConfig& c) {
    c.language = "en";
    c.vocab = test::common_terms_pack();
  });
  // The dictionary becomes ready some time after the settings change. Without this wait the retry
  // could start before there is an English dictionary to keep.
  ASSERT_TRUE(test::eventually(
      [&] { return fixture_.state->dictation_dictionary->ready("en") != nullptr; }));
  const auto id = saved_entry();
  std::string sent_in;
  // The responder runs while the retry is waiting for its answer, so the switch to "pt" falls
  // after the request was built and before the text is cleaned.
  service_.set_responder(test::kTranscriptionsPath, [&](const test::RecordedRequest& request) {
    if (const auto* language = request.part("language")) sent_in = language->data;
    fixture_.change_settings([](AppConfig& c) { c.language = "pt"; });
    return test::json_reply(200, test::verbose_json_body("send it to the team lead", 1.5));
  });

  auto text = retry(id);

  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(sent_in, "en");
  EXPECT_EQ(*text, "Send it to the team lead");
  EXPECT_THAT(fixture_.pasted(), ElementsAre("Send it to the team lead"));
}

TEST_F(RetryTest, AFailedRequestMarksTheEntryAndShowsTheError) {
  // The stored duration is 0 although the file lasts 1.5 seconds. The metric below is 0 as well,
  // so it follows the entry and is not measured from the audio.
  const auto id = saved_entry(0);
  service_.enqueue(test::kTranscriptionsPath,
                   test::json_reply(401, R"({"error":{"message":"bad key"}})"));

  auto text = retry(id);

  ASSERT_FALSE(text);
  // The service's own text, "bad key", is replaced by a fixed message for status 401, and that
  // same message reaches the entry, the toast, the display and the metric.
  EXPECT_EQ(text.error(), "Invalid API key");
  auto row = fixture_.store->get(id);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->status, "error");
  EXPECT_EQ((*row)->error, "Invalid API key");
  EXPECT_THAT(fixture_.toasts(), ElementsAre("Invalid API key"));
  EXPECT_THAT(fixture_.displays(), ElementsAre("processing/Retrying…", "error/Invalid API key"));
  EXPECT_THAT(fixture_.cues(), ElementsAre("stop", "error"));
  EXPECT_EQ(fixture_.tray->tooltips().back(), tray_tooltip(TrayState::Error));
  EXPECT_EQ(fixture_.history_updates(), 1u);
  const auto metrics = fixture_.metrics();
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_EQ(metrics[0].status, "retry_error");
  EXPECT_EQ(metrics[0].error, "Invalid API key");
  EXPECT_EQ(metrics[0].durationMs, 0u);
}

TEST_F(RetryTest, GuardsAnswerWithoutTouchingAnything) {
  const auto kept = saved_entry();
  NewTranscript no_audio;
  no_audio.status = "error";
  const auto without_audio = *fixture_.store->insert(no_audio);
  const auto deleted_audio = saved_entry();
  // The entry was saved with audio but its file is now gone. The answer must be the same as for an
  // entry that never had any.
  std::filesystem::remove(fixture_.store->audio_folder() / audio_file_name(deleted_audio));

  struct Row {
    const char* name;
    std::int64_t id;
    std::optional<Phase> phase;
    std::string error;
  };
  const Row rows[] = {
      {"recording", kept, Phase::Recording, "Busy — finish or cancel the current dictation first"},
      {"processing", kept, Phase::Processing,
       "Busy — finish or cancel the current dictation first"},
      {"unknown id", 9999, std::nullopt, "Transcript not found"},
      {"no audio", without_audio, std::nullopt, "No saved audio to retry for this entry"},
      {"audio deleted", deleted_audio, std::nullopt, "No saved audio to retry for this entry"},
  };
  for (const Row& row : rows) {
    // Set on each pass, so a busy phase from one row cannot decide the next. The two busy rows use
    // an entry with its audio intact, which leaves the phase as the only ground for refusal.
    fixture_.state->phase.set(row.phase.value_or(Phase::Idle));
    auto text = retry(row.id);
    ASSERT_FALSE(text) << row.name;
    EXPECT_EQ(text.error(), row.error) << row.name;
  }
  fixture_.state->phase.set(Phase::Idle);
  EXPECT_THAT(fixture_.phase_messages(), IsEmpty());
  EXPECT_THAT(fixture_.displays(), IsEmpty());
  EXPECT_EQ(service_.request_count(), 0u);
  EXPECT_THAT(fixture_.metrics(), IsEmpty());
}

// A dictation cancelled while it still transcribes must not be delivered because a retry
// started in the meantime.
TEST_F(RetryTest, LeavesTheCancelOfADictationStillTranscribing) {
  const auto id = saved_entry();
  Latch dictation_may_answer;
  service_.set_responder(test::kTranscriptionsPath, [&](const test::RecordedRequest& request) {
    const auto* file = request.part("file");
    // Replies are chosen by file name because a plain queue could not say which of the two
    // requests gets which text. Only the dictation is held at the gate.
    if (file != nullptr && file->file_name == "audio.mp3") {
      dictation_may_answer.wait();
      return test::json_reply(200, test::verbose_json_body("the dictation", 1.5));
    }
    return test::json_reply(200, test::verbose_json_body("the retry", 1.5));
  });

  RecordedAudio take;
  take.samples = test::tone_samples(1.5);
  take.duration_ms = 1500;
  std::thread dictation([&] {
    process_dictation(*fixture_.app,
                      TakeHandoff{std::move(take), RecordSource::PushToTalk, 0, nullptr, {}});
  });
  // The cancel has to come after the upload has begun, or the dictation might stop before it sends
  // anything.
  ASSERT_TRUE(service_.wait_for_requests(1, std::chrono::seconds(20)));
  // The user cancels: the display returns to idle while the request is still out.
  *fixture_.state->cancel_requested = true;
  // The retry is refused while the phase is Processing, so it can start only after this return to
  // idle.
  fixture_.state->phase.set(Phase::Idle);

  Result<std::string> retried = fail("not run");
  std::thread retry_thread([&] { retried = retry_transcript(*fixture_.app, id); });
  // The retry now waits for the gate that the dictation holds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // This thread plays the main thread, so it keeps running posted jobs while it polls. The
  // deadline stops a retry that never reaches the gate from hanging the test.
  while (fixture_.state->processing_gate->waiting() == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    fixture_.main_thread->run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Opened only now, so the dictation sees its cancel after the retry has begun. A retry that
  // cleared the cancel flag on starting would let "The dictation" be pasted.
  dictation_may_answer.open();
  fixture_.main_thread->run_until([&] { return service_.request_count() >= 2; },
                                  std::chrono::seconds(20));
  dictation.join();
  retry_thread.join();

  ASSERT_TRUE(retried) << retried.error();
  EXPECT_THAT(fixture_.pasted(), ElementsAre("The retry"));
  ASSERT_TRUE(fixture_.wait_for_history_updates(2));
  std::vector<std::string> statuses;
  // The saved entry turns "ok" and the dictation adds a "cancelled" row of its own. The order of
  // the rows is not part of the check.
  for (const auto& row : fixture_.rows()) statuses.push_back(row.status);
  EXPECT_THAT(statuses, ::testing::UnorderedElementsAre("cancelled", "ok"));
}

// A cancel during a retry lets a new recording start; the retry's end must leave that
// recording's phase, display and focus alone.
TEST_F(RetryTest, ARecordingStartedDuringTheRetryKeepsThePhaseAndDisplay) {
  const auto id = saved_entry();
  Latch may_answer;
  service_.set_responder(test::kTranscriptionsPath, [&](const test::RecordedRequest&) {
    may_answer.wait();
    return test::json_reply(200, test::verbose_json_body("late text", 1.5));
  });
  Result<std::string> retried = fail("not run");
  std::thread retry_thread([&] { retried = retry_transcript(*fixture_.app, id); });
  ASSERT_TRUE(service_.wait_for_requests(1, std::chrono::seconds(20)));
  // Cancel, then a new recording.
  fixture_.state->phase.set(Phase::Recording);
  // Armed for the new recording, to show that the end of the retry does not disarm it.
  fixture_.app->flags().cancel_armed = true;
  may_answer.open();
  retry_thread.join();
  // Runs whatever the retry posted to the main thread before it ended, so that late changes to the
  // phase or display would be seen by the checks below.
  fixture_.run_main_jobs();

  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(*retried, "Late text");
  EXPECT_EQ(fixture_.state->phase.get(), Phase::Recording);
  EXPECT_TRUE(fixture_.app->flags().cancel_armed);
  EXPECT_THAT(fixture_.phase_messages(), ElementsAre("Retrying…"));
  EXPECT_THAT(fixture_.displays(), ElementsAre("processing/Retrying…"));
  EXPECT_THAT(fixture_.cues(), ElementsAre("stop"));
  EXPECT_THAT(fixture_.pasted(), IsEmpty());
  // The text is still kept and the entry updated. Only the paste, the closing message and the
  // success cue are held back.
  EXPECT_EQ(fixture_.state->last_transcript.get(), "Late text");
  EXPECT_EQ((*fixture_.store->get(id))->status, "ok");
  EXPECT_EQ(fixture_.history_updates(), 1u);
}

TEST_F(RetryTest, ASecondRetryWhileOneRunsIsBusy) {
  const auto id = saved_entry();
  Latch may_answer;
  service_.set_responder(test::kTranscriptionsPath, [&](const test::RecordedRequest&) {
    may_answer.wait();
    return test::json_reply(200, test::verbose_json_body("once", 1.5));
  });
  Result<std::string> first = fail("not run");
  std::thread first_thread([&] { first = retry_transcript(*fixture_.app, id); });
  ASSERT_TRUE(service_.wait_for_requests(1, std::chrono::seconds(20)));
  // Called straight from the test's thread, since a refused retry returns at once. The first one
  // is known to be running because its request has arrived.
  auto second = retry_transcript(*fixture_.app, id);
  may_answer.open();
  // Joined before the assertions, because a failed ASSERT leaves the function and destroying a
  // thread that is still joinable ends the process.
  first_thread.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Busy — finish or cancel the current dictation first");
  EXPECT_TRUE(first);
  EXPECT_EQ(service_.request_count(), 1u);
}

}  // namespace
}  // namespace vo
