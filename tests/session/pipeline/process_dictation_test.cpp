// The processing of finished takes on doubles: each outcome with what the user sees and hears
// (phase and display messages, toasts, cues, tray) and what is recorded (history row, metric
// line), the session and cancel checks, polish choices, and the live chunks' road.

#include "session/pipeline/process_dictation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/hub/bridge_hub.h"
#include "session/pipeline/clean_transcript.h"
#include "session/pipeline/history_save_failure.h"
#include "session/pipeline/pipeline_fixture.h"
#include "session/status/tray_state.h"
#include "speech/transcribe/stt.h"
#include "support/common_terms_pack.h"
#include "support/eventually.h"
#include "support/test_audio_files.h"
#include "text/polish/polish.h"

namespace vo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The phase message and the toast must both carry this full text, while the display gets only the
// short "On clipboard — Ctrl+V". The word "refused" is the reason the scripted injector gives, so
// changing it in the blocked case means changing it here too.
constexpr char kBlocked[] =
    "Paste blocked (Input init: refused). Text is on the clipboard — press Ctrl+V. If the target "
    "app is running as Administrator, Velmora Ondrel usually cannot inject keys.";

// Builds a take whose stated duration matches its samples: 1.5 seconds of tone and 1500 ms. The
// null pointer leaves it without a live chunk queue, so the whole take goes to the transcriber.
// The session id must equal the one in the application's state, or the take is treated as ended.
TakeHandoff whole_take(std::uint64_t session_id, RecordSource source = RecordSource::PushToTalk) {
  RecordedAudio take;
  take.samples = test::tone_samples(1.5);
  take.duration_ms = 1500;
  return TakeHandoff{std::move(take), source, session_id, nullptr, {}};
}

// What one take leaves behind.
struct Expected {
  // The rows below fill this struct by position, so a field added or moved here shifts the meaning
  // of each of them. The first "Transcribing…" is left out of this list and the next, because the
  // test puts it in front itself.
  std::vector<std::string> phases;    // status event messages
  std::vector<std::string> displays;  // "phase/message"
  std::vector<std::string> toasts;
  std::vector<std::string> cues;
  std::vector<std::string> pasted;       // what the focused application got
  std::optional<std::string> clipboard;  // afterwards; none: as before (empty)
  // The history row and the metric line; none: nothing recorded.
  std::optional<std::string> row_status;
  // Holds the text after cleaning, and stays empty for a take that failed, was empty or was
  // cancelled.
  std::string row_text;
  std::optional<std::string> row_error;
  bool audio_kept = false;
  // Stays none when no text reached the user, even though a metric line with a status is still
  // written.
  std::optional<std::string> metric_delivery;
  std::optional<std::string> last_transcript;
  bool tray_error = false;
  // Texts handed to the watchers that follow a delivery. The cases expect one after a paste or a
  // send to the extension, and none when the text only went to the clipboard.
  std::vector<std::string> watched;
};

// Shown, nothing recorded.
Expected only_shown(std::vector<std::string> phases, std::vector<std::string> displays) {
  // Leaving row_status unset is what matters here: it sends the test down the branch that demands
  // no metric line, no history notice and no row. The other defaults also demand no toast, cue,
  // paste, clipboard text or tray error.
  Expected expected;
  expected.phases = std::move(phases);
  expected.displays = std::move(displays);
  return expected;
}

// The settings function may be empty, as the test checks it before the call. The scene is called
// unchecked, and an empty std::function throws, so each row has to supply one. The name becomes
// part of the test's name, which GoogleTest limits to letters, digits and underscores.
struct OutcomeRow {
  const char* name;
  std::function<void(AppConfig&)> settings;
  // Sets the scene: the transcriber's answer and anything else.
  std::function<void(test::PipelineFixture&)> scene;
  Expected expected;
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in failure
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const OutcomeRow& row, std::ostream* out) {
  *out << row.name;
}

// Each outcome in the table starts with this message, even a take that was cancelled before it
// began, so the rows list only what follows it.
const std::vector<std::string> kWorking = {"Transcribing…"};
const std::string kWorkingDisplay = "processing/Transcribing…";

class OutcomeTest : public ::testing::TestWithParam<OutcomeRow> {};

// Runs one hands-free take through the whole pipeline and compares first what was shown and
// delivered, then what was recorded. The order of the setup counts: the settings are copied into
// the fixture when it is built, and the scene needs the finished fixture and must install its
// transcriber before the take is processed.
TEST_P(OutcomeTest, ShowsAndRecordsTheOutcome) {
  const OutcomeRow& row = GetParam();
  AppConfig settings;
  settings.apiKey = "sk-test";
  settings.autoLearnVocab = true;
  // The row's own changes come after the common settings, so a row can override either of them.
  if (row.settings) row.settings(settings);
  test::PipelineFixture fixture(settings);
  // Makes session 7 the current one, matching the take below. Scenes that stand for a newer
  // recording move it on to 8 while the transcriber answers.
  fixture.state->session_id = 7;
  row.scene(fixture);

  fixture.process(whole_take(7, RecordSource::HandsFree));

  const Expected& want = row.expected;
  std::vector<std::string> phases = kWorking;
  phases.insert(phases.end(), want.phases.begin(), want.phases.end());
  std::vector<std::string> displays = {kWorkingDisplay};
  displays.insert(displays.end(), want.displays.begin(), want.displays.end());
  EXPECT_THAT(fixture.phase_messages(), ElementsAreArray(phases));
  EXPECT_THAT(fixture.displays(), ElementsAreArray(displays));
  EXPECT_THAT(fixture.toasts(), ElementsAreArray(want.toasts));
  EXPECT_THAT(fixture.cues(), ElementsAreArray(want.cues));
  EXPECT_THAT(fixture.pasted(), ElementsAreArray(want.pasted));
  EXPECT_THAT(fixture.watched(), ElementsAreArray(want.watched));
  // The placeholder turns a clipboard without text into a comparable value, so a case that expects
  // no text fails if anything was left there, and the failure message stays readable.
  EXPECT_EQ(fixture.clipboard->get_text().value_or("(none)"), want.clipboard.value_or("(none)"));
  EXPECT_EQ(fixture.state->last_transcript.get(), want.last_transcript);
  // Only the last tooltip counts, as it is the one the user is left with. A tray that was never
  // changed counts as not showing an error.
  const auto tooltips = fixture.tray->tooltips();
  EXPECT_EQ(!tooltips.empty() && tooltips.back() == tray_tooltip(TrayState::Error),
            want.tray_error);

  // The row's status decides between two sets of checks. Without one, the take must have left no
  // trace at all in the metrics or the history.
  if (!want.row_status) {
    EXPECT_THAT(fixture.metrics(), IsEmpty());
    EXPECT_EQ(fixture.history_updates(), 0u);
    EXPECT_THAT(fixture.rows(), IsEmpty());
    return;
  }
  // The history is saved on a thread that the take does not wait for, so the rows may be read only
  // after that thread has announced its save.
  ASSERT_TRUE(fixture.wait_for_history_updates(1));
  const auto rows = fixture.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, *want.row_status);
  EXPECT_EQ(rows[0].text, want.row_text);
  EXPECT_EQ(rows[0].error, want.row_error);
  EXPECT_EQ(rows[0].source, "handsfree");
  // No case sets a language or a model, so this value and the model checked below are what
  // otherwise unchanged settings give.
  EXPECT_EQ(rows[0].language, "en");
  // A row can be retried only while its recording is kept, which makes this flag the visible sign
  // of stored audio.
  EXPECT_EQ(rows[0].canRetry, want.audio_kept);

  const auto metrics = fixture.metrics();
  ASSERT_EQ(metrics.size(), 1u);
  // The history row and the metric line must agree on the status and, below, on the error, so one
  // expected value serves both.
  const std::string metric_status = *want.row_status;
  EXPECT_EQ(metrics[0].status, metric_status);
  EXPECT_EQ(metrics[0].error, want.row_error);
  EXPECT_EQ(metrics[0].delivery, want.metric_delivery);
  EXPECT_EQ(metrics[0].model, "gpt-4o-mini-transcribe");
  // The whole take was encoded and sent once.
  EXPECT_GT(metrics[0].uploadBytes, 0u);
  // Both records must hold the same upload size. This applies to failed, empty and cancelled takes
  // as well, since each recorded case had already sent its audio when the answer came.
  EXPECT_EQ(rows[0].bytes, static_cast<std::int64_t>(metrics[0].uploadBytes));
}

// The text is what the service heard, before cleaning: "um, hello there" given here is delivered
// as "Hello there".
Result<TranscriptionOutcome> said(std::string text) {
  return TranscriptionOutcome::accepted(std::move(text), std::nullopt);
}

// Gives the same reply to every request, whatever its content or index. The reply runs when the
// transcriber is asked, not when the scene is set, which lets a case cancel the take or start a
// newer session in the middle of the transcription.
void answer(test::PipelineFixture& f, std::function<Result<TranscriptionOutcome>()> reply) {
  f.answer([reply](const test::SeenRequest&, std::size_t) { return reply(); });
}

// The values of each expectation stand in this order: phases, displays, toasts, cues, pasted
// texts, clipboard, row status, row text, row error, audio kept, metric delivery, last transcript,
// tray error, watched texts.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTest,
    ::testing::Values(OutcomeRow{"pasted",
                                 {},
                                 [](auto& f) {
                                   // With text on the clipboard beforehand, the paste has
                                   // something to put back: the application gets "Hello there" and
                                   // the clipboard ends with "earlier" again.
                                   f.clipboard->hold("earlier");
                                   // The filler goes and the first letter is raised, so "um, hello
                                   // there" has to appear as "Hello there" in the paste, the row,
                                   // the last transcript and the watcher alike.
                                   answer(f, [] { return said("um, hello there"); });
                                 },
                                 {{"Pasted"},
                                  {"done/Pasted"},
                                  {},
                                  {"success"},
                                  {"Hello there"},
                                  "earlier",
                                  "ok",
                                  "Hello there",
                                  std::nullopt,
                                  true,
                                  "paste",
                                  "Hello there",
                                  false,
                                  {"Hello there"}}},
                      OutcomeRow{"copied_when_auto_paste_is_off",
                                 [](AppConfig& c) {
                                   // Without auto-paste the clipboard is the delivery itself, so
                                   // the text stays there, no keystroke is sent and no watcher
                                   // starts.
                                   c.autoPaste = false;
                                   // Shows that a successful take also loses its retry once audio
                                   // is not kept.
                                   c.keepAudio = false;
                                 },
                                 [](auto& f) { answer(f, [] { return said("Hello there"); }); },
                                 {{"Copied to clipboard"},
                                  {"done/Copied"},
                                  {},
                                  {"success"},
                                  {},
                                  "Hello there",
                                  "ok",
                                  "Hello there",
                                  std::nullopt,
                                  false,
                                  "clipboard",
                                  "Hello there",
                                  false,
                                  {}}},
                      OutcomeRow{"sent_to_the_extension",
                                 [](AppConfig& c) { c.bridge.enabled = true; },
                                 [](auto& f) {
                                   // Both this stamp and the subscription below are needed for the
                                   // extension road. The next case has the stamp alone and ends in
                                   // a paste.
                                   f.state->bridge_hub->stamp_last_seen();
                                   // The receiver is stored in the fixture so that it outlives the
                                   // scene and is still listening when the take is delivered.
                                   f.extension_listener = f.state->bridge_hub->events().subscribe();
                                   answer(f, [] { return said("Hello there"); });
                                 },
                                 {{"Sent to Cursor"},
                                  {"done/Sent to Cursor"},
                                  {},
                                  {"success"},
                                  {},
                                  std::nullopt,
                                  "ok",
                                  "Hello there",
                                  std::nullopt,
                                  true,
                                  "extension",
                                  "Hello there",
                                  false,
                                  {"Hello there"}}},
                      // Seen a moment ago (an MCP request, say) but nobody listens on /events:
                      // the text is pasted, as with no extension at all.
                      OutcomeRow{"seen_extension_with_no_listener_is_pasted",
                                 [](AppConfig& c) { c.bridge.enabled = true; },
                                 [](auto& f) {
                                   f.state->bridge_hub->stamp_last_seen();
                                   // Nothing was on the clipboard before this take, so there is no
                                   // earlier text to put back and "Hello there" remains there
                                   // after the paste, unlike in the first case.
                                   answer(f, [] { return said("Hello there"); });
                                 },
                                 {{"Pasted"},
                                  {"done/Pasted"},
                                  {},
                                  {"success"},
                                  {"Hello there"},
                                  "Hello there",
                                  "ok",
                                  "Hello there",
                                  std::nullopt,
                                  true,
                                  "paste",
                                  "Hello there",
                                  false,
                                  {"Hello there"}}},
                      OutcomeRow{"paste_blocked_falls_back_to_the_clipboard",
                                 [](AppConfig& c) { c.soundEffects = true; },
                                 [](auto& f) {
                                   // Three refusals are scripted rather than one, which leaves
                                   // room for repeated attempts to be refused too. The take still
                                   // counts as "ok" with delivery "clipboard", because the
                                   // transcription succeeded and the user can paste it by hand;
                                   // the tray shows no error either.
                                   for (int i = 0; i < 3; ++i) f.input->refuse("open", "refused");
                                   answer(f, [] { return said("Hello there"); });
                                 },
                                 {{kBlocked},
                                  {"error/On clipboard — Ctrl+V"},
                                  {kBlocked},
                                  {"error"},
                                  {},
                                  "Hello there",
                                  "ok",
                                  "Hello there",
                                  std::nullopt,
                                  true,
                                  "clipboard",
                                  "Hello there",
                                  false,
                                  {}}},
                      OutcomeRow{"failed_with_audio_kept_points_to_history",
                                 {},
                                 [](auto& f) {
                                   // The settings leave audio keeping as it is by default, and the
                                   // recording is kept. That is why the toast adds the hint about
                                   // History, while the phase message, the display and the
                                   // recorded error hold the bare message.
                                   answer(f, []() -> Result<TranscriptionOutcome> {
                                     return fail("Rate limited by OpenAI");
                                   });
                                 },
                                 {{"Rate limited by OpenAI"},
                                  {"error/Rate limited by OpenAI"},
                                  {"Rate limited by OpenAI — open History to retry"},
                                  {"error"},
                                  {},
                                  std::nullopt,
                                  "error",
                                  "",
                                  "Rate limited by OpenAI",
                                  true,
                                  std::nullopt,
                                  std::nullopt,
                                  true,
                                  {}}},
                      OutcomeRow{"failed_without_kept_audio_toasts_the_message",
                                 [](AppConfig& c) {
                                   // With no recording kept there is nothing to retry, so the
                                   // toast must not point to History and repeats the message
                                   // alone.
                                   c.keepAudio = false;
                                   // Silences the error cue that the case above expects; the toast
                                   // and the tray error remain.
                                   c.soundEffects = false;
                                 },
                                 [](auto& f) {
                                   answer(f, []() -> Result<TranscriptionOutcome> {
                                     return fail("Invalid API key");
                                   });
                                 },
                                 {{"Invalid API key"},
                                  {"error/Invalid API key"},
                                  {"Invalid API key"},
                                  {},
                                  {},
                                  std::nullopt,
                                  "error",
                                  "",
                                  "Invalid API key",
                                  false,
                                  std::nullopt,
                                  std::nullopt,
                                  true,
                                  {}}},
                      OutcomeRow{"no_speech_is_empty",
                                 {},
                                 [](auto& f) {
                                   // A rejection is a successful result that carries no usable
                                   // speech, not a failed call, so the status is "empty" instead
                                   // of "error". The user still gets the error cue and tray, but
                                   // the toast has no History hint although the recording is kept.
                                   answer(f, []() -> Result<TranscriptionOutcome> {
                                     return TranscriptionOutcome::rejected("No speech detected",
                                                                           std::nullopt);
                                   });
                                 },
                                 {{"No speech detected"},
                                  {"empty/No speech detected"},
                                  {"No speech detected"},
                                  {"error"},
                                  {},
                                  std::nullopt,
                                  "empty",
                                  "",
                                  "No speech detected",
                                  true,
                                  std::nullopt,
                                  std::nullopt,
                                  true,
                                  {}}},
                      OutcomeRow{"cancelled_during_transcription_is_recorded_without_audio",
                                 {},
                                 [](auto& f) {
                                   // The copied pointer leads to the application's own cancel
                                   // flag, so setting it inside the reply cancels the take while
                                   // its request is under way. By then audio has been sent, which
                                   // is why a row and a metric line are expected.
                                   auto cancel = f.state->cancel_requested;
                                   answer(f, [cancel] {
                                     *cancel = true;
                                     // A good text arrives after the cancel and must be thrown
                                     // away: the row's text is empty, nothing is pasted and the
                                     // last transcript stays unset.
                                     return said("Hello there");
                                   });
                                 },
                                 {{"Cancelled"},
                                  {"idle/Idle"},
                                  {},
                                  {},
                                  {},
                                  std::nullopt,
                                  "cancelled",
                                  "",
                                  std::nullopt,
                                  false,
                                  std::nullopt,
                                  std::nullopt,
                                  false,
                                  {}}},
                      OutcomeRow{"cancelled_before_the_gate_records_nothing",
                                 {},
                                 [](auto& f) {
                                   *f.state->cancel_requested = true;
                                   // The flag is already set when the take starts, so this text
                                   // must not surface anywhere. In contrast to the case above, not
                                   // even a "cancelled" row is written.
                                   answer(f, [] { return said("Hello there"); });
                                 },
                                 only_shown({"Cancelled"}, {"idle/Idle"})},
                      OutcomeRow{"text_after_a_newer_recording_began_is_dropped",
                                 {},
                                 [](auto& f) {
                                   // Captures the state by its shared pointer, so that the reply
                                   // changes the same state the pipeline reads.
                                   auto state = f.state;
                                   answer(f, [state] {
                                     // The take belongs to session 7, so its text is outdated the
                                     // moment it arrives. It is neither delivered nor recorded,
                                     // and no message follows "Transcribing…".
                                     state->session_id = 8;
                                     return said("Hello there");
                                   });
                                 },
                                 only_shown({}, {})},
                      OutcomeRow{"failure_while_a_new_recording_runs_is_recorded_silently",
                                 [](AppConfig& c) { c.keepAudio = false; },
                                 [](auto& f) {
                                   auto state = f.state;
                                   answer(f, [state]() -> Result<TranscriptionOutcome> {
                                     // A failure is handled differently from a text that comes too
                                     // late: the row and the metric line are still written, but
                                     // message, toast, cue and tray are withheld so that the new
                                     // recording's display is left alone.
                                     state->session_id = 8;
                                     state->phase.set(Phase::Recording);
                                     return fail("Could not reach OpenAI");
                                   });
                                 },
                                 {{},
                                  {},
                                  {},
                                  {},
                                  {},
                                  std::nullopt,
                                  "error",
                                  "",
                                  "Could not reach OpenAI",
                                  false,
                                  std::nullopt,
                                  std::nullopt,
                                  false,
                                  {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The history save runs after the take was delivered or its failure shown; when it fails, the
// user is told where they look, with the system's reason, and the text stays delivered.
TEST(ProcessDictation, ASaveThatFailsIsToldAfterTheOutcome) {
  namespace fs = std::filesystem;
  // The ending comes from the system's error for opening a directory as a file, which
  // journal_taken provokes. Both expected texts therefore depend on Linux error numbers and
  // wording.
  const std::string not_saved =
      "Not saved to History: SQLite insert: disk I/O error: Is a directory (os error 21)";
  const std::string not_kept =
      "Saved to History without its recording: Not a directory (os error 20)";
  // SQLite keeps its rollback journal beside the database under this name. A folder in its place
  // stops the insert, so the whole row is lost.
  const auto journal_taken = [](const fs::path& data) {
    fs::create_directories(data / "history.db-journal");
  };
  // A plain file where the folder should be makes any path below it fail with "Not a directory".
  // The database is untouched, so the row is saved and only the recording is missing.
  const auto audio_folder_taken = [](const fs::path& data) {
    fs::remove_all(data / "audio");
    std::ofstream(data / "audio") << "not a folder";
  };
  struct Case {
    const char* name;
    // Runs after the fixture has opened its history store, so the store itself starts normally and
    // only the later save meets the obstacle.
    std::function<void(const fs::path& data)> break_it;
    Result<TranscriptionOutcome> reply;
    std::vector<std::string> displays;  // after "Transcribing…"
    std::vector<std::string> toasts;
    std::vector<std::string> pasted;
  };
  // In each case the save's error comes last, after the outcome itself. The third case has two
  // failures in a row, and both must be shown: first that of the transcription, then that of the
  // save.
  const Case cases[] = {
      {"pasted, its row not saved",
       journal_taken,
       said("hello there"),
       {"done/Pasted", "error/" + not_saved},
       {not_saved},
       {"Hello there"}},
      {"pasted, its recording not kept",
       audio_folder_taken,
       said("hello there"),
       {"done/Pasted", "error/" + not_kept},
       {not_kept},
       {"Hello there"}},
      {"a failed transcription whose row is not saved",
       journal_taken,
       fail("Could not reach OpenAI"),
       {"error/Could not reach OpenAI", "error/" + not_saved},
       {"Could not reach OpenAI — open History to retry", not_saved},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig settings;
    settings.apiKey = "sk-test";
    settings.keepAudio = true;
    // A fresh fixture for each case brings a new data folder, so the damage done by one case does
    // not reach the next.
    test::PipelineFixture fixture(settings);
    fixture.state->session_id = 7;
    c.break_it(fixture.data_.path());
    fixture.answer([reply = c.reply](const test::SeenRequest&, std::size_t) { return reply; });

    fixture.process(whole_take(7));
    // The history notice is expected even when the row could not be saved, so its arrival says
    // that the save was attempted, not that it succeeded.
    ASSERT_TRUE(fixture.wait_for_history_updates(1));
    // The save's thread tells of its failure after the windows' notice; the tray change it makes
    // waits for this thread, the main one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Calling toasts() does more than count: it runs the main thread's queued jobs, which the
    // save's thread is waiting for. Sleeping alone would leave that thread stuck. After ten
    // seconds the loop gives up and the checks below report what is missing.
    while (fixture.toasts().size() < c.toasts.size() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<std::string> displays = {kWorkingDisplay};
    displays.insert(displays.end(), c.displays.begin(), c.displays.end());
    EXPECT_THAT(fixture.displays(), ElementsAreArray(displays));
    EXPECT_THAT(fixture.toasts(), ElementsAreArray(c.toasts));
    EXPECT_THAT(fixture.pasted(), ElementsAreArray(c.pasted));
    const auto tooltips = fixture.tray->tooltips();
    // The save's failure must leave the tray in its error state even after a successful paste. The
    // assertion also guards back(), which is undefined on an empty list.
    ASSERT_FALSE(tooltips.empty());
    EXPECT_EQ(tooltips.back(), tray_tooltip(TrayState::Error));
  }
}

// Calls the notice directly while another recording is running. The pill and the tray belong to
// that recording, so only the toast may appear; the lost row would otherwise go unnoticed.
TEST(HistorySaveFailure, LeavesThePillToANewerTakeButStillToasts) {
  test::PipelineFixture fixture;
  fixture.state->phase.set(Phase::Recording);
  show_history_save_failure(*fixture.app, "Not saved to History: database or disk is full");
  EXPECT_THAT(fixture.displays(), IsEmpty());
  EXPECT_THAT(fixture.toasts(), ElementsAre("Not saved to History: database or disk is full"));
  EXPECT_THAT(fixture.tray->tooltips(), IsEmpty());
}

// Take 8 reaches the pipeline when session 9 is already current. The mismatch has to be noticed
// before anything starts, so even "Transcribing…" is missing and no audio is sent, unlike the
// cases where the session changes during transcription.
TEST(ProcessDictation, ATakeWhoseSessionEndedWhileWaitingDoesNothing) {
  test::PipelineFixture fixture;
  fixture.state->session_id = 9;
  fixture.answer_text("hello");
  fixture.process(whole_take(8));
  EXPECT_THAT(fixture.phase_messages(), IsEmpty());
  EXPECT_THAT(fixture.displays(), IsEmpty());
  EXPECT_EQ(fixture.transcriber->count(), 0u);
  EXPECT_THAT(fixture.metrics(), IsEmpty());
}

// Which polish runs, with which prompt, for the cleaned text.
struct PolishRow {
  const char* name;
  // Has to be a text that cleaning leaves unchanged, because the test compares both the polish
  // input and the unpolished paste with it directly.
  std::string said;
  bool ai_polish = false;
  std::string profile = "balanced";
  bool chat_setting = false;
  bool composer_focused = false;
  std::optional<std::string> prompt;  // none: no polish
};

void PrintTo(const PolishRow& row, std::ostream* out) {
  *out << row.name;
}

class PolishChoiceTest : public ::testing::TestWithParam<PolishRow> {};

TEST_P(PolishChoiceTest, PolishesAsTheSettingsAndFocusAsk) {
  const PolishRow& row = GetParam();
  AppConfig settings;
  settings.aiPolish = row.ai_polish;
  settings.usageProfile = row.profile;
  settings.cursorIntegration.chatPolishInProgrammer = row.chat_setting;
  test::PipelineFixture fixture(settings);
  // Reports the composer as the focused place, as the extension would. It has to happen before the
  // take is processed, since chat polish depends on it.
  if (row.composer_focused) fixture.state->bridge_hub->set_context({"composer", {}, {}});
  fixture.answer_text(row.said);

  // The fixture's session id is left at its initial value, so take 0 counts as current.
  fixture.process(whole_take(0));

  const auto calls = fixture.polish_calls();
  // A row without a prompt expects that polish is not called at all, and that the cleaned text is
  // delivered as it is.
  if (!row.prompt) {
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_EQ(fixture.pasted(), std::vector<std::string>{row.said});
    return;
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, row.said);
  EXPECT_EQ(calls[0].system_prompt, *row.prompt);
  // The prefix is added by the fixture's polish, which proves that its result was delivered and
  // not the text that went into it.
  EXPECT_EQ(fixture.pasted(), std::vector<std::string>{"Polished: " + row.said});
  ASSERT_TRUE(fixture.wait_for_history_updates(1));
  // The history keeps the polished text, the same one the user received.
  EXPECT_EQ(fixture.rows().at(0).text, "Polished: " + row.said);
}

// These two sentences sit on either side of the length limit: five words are polished, four are
// not. The capital and the full stop keep the cleaning from changing them.
const std::string kFive = "One two three four five.";
const std::string kFour = "One two three four.";

// The profile is compared with its exact spelling, so "Programmer" gets no chat polish where
// "programmer" does. When the general polish and the chat polish both apply, the general one wins
// and is the only call made.
INSTANTIATE_TEST_SUITE_P(
    Choices, PolishChoiceTest,
    ::testing::Values(PolishRow{"four_words_are_not_polished", kFour, true, "balanced", false,
                                false, std::nullopt},
                      PolishRow{"five_words_are", kFive, true, "writer", false, false,
                                polish_system_prompt("writer")},
                      PolishRow{"chat_polish_for_the_focused_composer", kFive, false, "programmer",
                                true, true, chat_polish_system_prompt()},
                      PolishRow{"chat_polish_needs_the_composer", kFive, false, "programmer", true,
                                false, std::nullopt},
                      PolishRow{"chat_polish_needs_the_programmer_profile", kFive, false,
                                "Programmer", true, true, std::nullopt},
                      PolishRow{"ai_polish_wins_over_chat_polish", kFive, true, "programmer", true,
                                true, polish_system_prompt("programmer")}),
    [](const auto& info) { return std::string(info.param.name); });

// A polish error must not cost the user the dictation. The filler is dropped from the six words
// heard, the remaining five are still long enough to be polished, and after the failure they are
// pasted with no message about it.
TEST(ProcessDictation, AFailedPolishDeliversTheCleanedText) {
  AppConfig settings;
  settings.aiPolish = true;
  test::PipelineFixture fixture(settings);
  fixture.fail_polish("Rate limited");
  fixture.answer_text("um one two three four five");
  fixture.process(whole_take(0));
  EXPECT_EQ(fixture.pasted(), std::vector<std::string>{"One two three four five"});
  EXPECT_THAT(fixture.phase_messages(), ElementsAre("Transcribing…", "Pasted"));
}

// The take's own audio is still handed over, but the chunks already transcribed must be used in
// its place. If the take were sent again, "unused" would be pasted and the request count would not
// be zero.
TEST(ProcessDictation, LiveChunksAreJoinedWithoutSendingTheTakeAgain) {
  test::PipelineFixture fixture;
  fixture.answer_text("unused");
  auto queue = std::make_shared<LiveChunkQueue>(0);
  const auto first = queue->reserve_chunk(400'000, live_chunk_length(48000), 0);
  ASSERT_TRUE(first);
  // Closing tells the pipeline that no more chunks will follow. The slot was reserved before that,
  // and its result is still accepted afterwards, as when the last chunk's answer arrives after the
  // recording has ended.
  queue->close();
  // The numbers reappear in the metric line: 8000 ms of audio, 3 ms of encoding and 1000 bytes
  // uploaded. The take itself lasts 1500 ms, so a duration of 8000 can only have come from the
  // chunk.
  queue->set_result(first->slot, ChunkResult{"first part", std::nullopt, 8000, 3, 1000});
  TakeHandoff handoff = whole_take(0);
  handoff.live_queue = queue;

  fixture.process(std::move(handoff));

  EXPECT_EQ(fixture.transcriber->count(), 0u);
  // The joined text goes through the same cleaning as a whole take, hence the raised first letter.
  EXPECT_EQ(fixture.pasted(), std::vector<std::string>{"First part"});
  ASSERT_TRUE(fixture.wait_for_history_updates(1));
  const auto metrics = fixture.metrics();
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_EQ(metrics[0].durationMs, 8000u);
  EXPECT_EQ(metrics[0].uploadBytes, 1000u);
  EXPECT_EQ(metrics[0].encodeMs, 3u);
}

TEST(ProcessDictation, CleanTranscriptRunsThePassesInOrder) {
  const DictationDictionary none;  // nothing configured
  AppConfig settings;
  settings.spokenSymbols = true;
  // The second value is a form that may be heard in place of the term. Here the three words "cube
  // and eighties" become the one word "Kubernetes".
  settings.vocab = {VocabEntry::make("Kubernetes", {"cube and eighties"})};
  EXPECT_EQ(clean_transcript(settings, "um call cube and eighties open paren", none),
            "Call Kubernetes (");
  // With fillers and symbols switched off, only the vocabulary still acts: "um" and "open paren"
  // stay as spoken, and the first letter stays small.
  settings.fillerCleanup = false;
  settings.spokenSymbols = false;
  EXPECT_EQ(clean_transcript(settings, "um call cube and eighties open paren", none),
            "um call Kubernetes open paren");
}

// The filler pass cleans in the dictation's language: German and Portuguese keep their "um".
TEST(ProcessDictation, CleanTranscriptKeepsTheFillerFormsThatAreWordsOfTheLanguage) {
  const DictationDictionary none;
  // Each entry holds the language, the spoken text and the cleaned text. In the Austrian German
  // one "umm" is dropped while the "um" after it stays, so the exact form decides. The tags with a
  // region show that the rule follows the base language, and an empty language is cleaned like
  // English here.
  const std::vector<std::tuple<std::string, std::string, std::string>> spoken = {
      {"de", "das Treffen beginnt um neun Uhr", "Das Treffen beginnt um neun Uhr"},
      {"de-AT", "das Treffen beginnt umm um neun", "Das Treffen beginnt um neun"},
      {"pt-BR", "eu comprei um carro", "Eu comprei um carro"},
      {"en", "um, I think so", "I think so"},
      {"", "um, I think so", "I think so"},
  };
  AppConfig settings;
  for (const auto& [language, text, cleaned] : spoken) {
    SCOPED_TRACE(language);
    settings.language = language;
    EXPECT_EQ(clean_transcript(settings, text, none), cleaned);
  }
}

// In every offered language that has a dictionary, the near-match phase leaves its everyday words
// alone ("Zoo" is not a mishearing of the pack's "Zoom").
TEST(ProcessDictation, CleanTranscriptKeepsEverydayWordsOfTheDefaultVocabulary) {
  // The English sentence has to stay first, because the check after the loop uses it again by its
  // index.
  const std::vector<std::pair<std::string, std::string>> spoken = {
      {"en", "I sent two emails to the team about the zoo trip on Mondays."},
      {"de", "Wir gehen morgen in den Zoo."},
      {"fr", "Nous allons au zoo demain."},
      {"es", "Vamos al zoo mañana."},
      {"pt-BR", "Vamos ao zoo amanhã."},
  };
  DictationDictionary dictionaries;
  AppConfig settings;  // the default profile, its common terms loaded
  settings.vocab = test::common_terms_pack();
  for (const auto& [language, text] : spoken) {
    SCOPED_TRACE(language);
    settings.language = language;
    // Has to follow the change of language, because the dictionary to load is worked out from the
    // settings. One dictionary object is reused and switched for each sentence.
    dictionaries.configure(dictation_dictionary_language(settings));
    EXPECT_EQ(clean_transcript(settings, text, dictionaries), text);
  }
  // A language with no dictionary installed corrects near matches as before.
  settings.language = "zz";
  // This is the counter-check: with no dictionary, "emails", "team", "zoo" and "Mondays" are all
  // pulled to nearby terms. It proves that the sentence does contain near matches, and that the
  // dictionary is what protected them in the loop.
  dictionaries.configure(dictation_dictionary_language(settings));
  EXPECT_EQ(clean_transcript(settings, spoken[0].second, dictionaries),
            "I sent two email to the Teams about the Zoom trip on Monday.");
}

// A take is cleaned with the dictionary of the language it was transcribed in, though a settings
// save switches the language while the service transcribes it; once it is done only the
// dictionary of the language now configured stays.
TEST(ProcessDictation, ATakeKeepsTheDictionaryOfItsLanguageThroughASwitch) {
  struct Row {
    const char* released_in;
    const char* switched_to;
    std::vector<VocabEntry> vocab;
    const char* heard;  // an ordinary word of the take's language, near a term
  };
  // Each sentence holds words close to a term of its own vocabulary: "team" is near "Teams",
  // "telegrama" near "Telegram" and "discordar" near "Discord". Only the dictionary of the take's
  // own language keeps them as they are.
  const Row rows[] = {
      {"en", "pt", test::common_terms_pack(), "Send it to the team lead."},
      {"en", "de", test::common_terms_pack(), "Send it to the team lead."},
      {"pt-BR",
       "en",
       {VocabEntry::make("Telegram", {}), VocabEntry::make("Discord", {})},
       "Mande um telegrama, vou discordar."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.released_in) + " then " + row.switched_to);
    test::PipelineFixture fixture;
    fixture.change_settings([&](AppConfig& c) {
      c.language = row.released_in;
      c.vocab = row.vocab;
    });
    // Dictionaries are looked up by the normalized language, so a tag such as "pt-BR" has to be
    // converted first. The languages switched to are already written in that form.
    const std::string released_in = normalize_language(row.released_in);
    // The dictionary becomes ready some time after the settings change. Starting the take earlier
    // could leave it without one, and the test would then no longer be about the switch.
    ASSERT_TRUE(test::eventually(
        [&] { return fixture.state->dictation_dictionary->ready(released_in) != nullptr; }));
    const std::string heard = row.heard;
    // Capturing by reference is sound because process() returns only when the take's work is done,
    // while the fixture and the text are still alive.
    fixture.answer([&](const test::SeenRequest&, std::size_t) -> Result<TranscriptionOutcome> {
      // The switch falls between the start of the take and its cleaning, which is the moment when
      // the earlier language's dictionary could be lost.
      fixture.change_settings([&](AppConfig& c) { c.language = row.switched_to; });
      return TranscriptionOutcome::accepted(heard, std::nullopt);
    });

    fixture.process(whole_take(0));

    // The text must come through unchanged. Cleaned without its own dictionary, "team" would turn
    // into "Teams", as in the check with the unknown language above.
    EXPECT_THAT(fixture.pasted(), ElementsAre(heard));
    ASSERT_TRUE(fixture.wait_for_history_updates(1));
    // Identifies the one dictionary that may remain loaded; the check below passes when all the
    // others recorded by the loader have been released.
    const auto configured = fixture.state->dictation_dictionary->ready(row.switched_to);
    ASSERT_NE(configured, nullptr);
    // Polled, because the last holder of the old dictionary may let go of it slightly after the
    // take's result can be seen.
    EXPECT_TRUE(test::eventually([&] {
      return fixture.dictionary_loads->released_all_but(configured);
    })) << "the take's dictionary outlives the take";
  }
}

}  // namespace
}  // namespace vo
