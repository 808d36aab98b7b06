/*
 * Runs the bodies of the page's commands on CommandFixture and checks what they leave behind: the
 * log of backend and writer calls, the events sent to the page, and the held record or stored
 * rows. A save holds the new record, registers its shortcuts, writes it and then applies the rest,
 * and the SaveConfig tests break that chain at different steps. The history tests edit rows of a
 * real store and follow a correction into the vocabulary that clean_transcript applies to later
 * dictations. Every test builds its own fixture, so no state passes between them.
 */
#include "shell/commands/command_bodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "session/pipeline/clean_transcript.h"
#include "settings/settings_json.h"
#include "shell/commands/command_fixture.h"
#include "support/common_terms_pack.h"

namespace vo::test {
namespace {

AppConfig config_with_push_to_talk(std::string shortcut) {
  AppConfig config;
  config.hotkeys.pushToTalk = std::move(shortcut);
  return config;
}

std::vector<std::string> event_names(const CommandFixture& f) {
  return f.events->names();
}

TEST(SaveConfig, RunsItsStepsInOrderAndAnnouncesTheNewShortcuts) {
  CommandFixture f;
  AppConfig config = config_with_push_to_talk("Ctrl+Alt");
  config.launchAtLogin = true;
  ASSERT_TRUE(save_config(f.context, config));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"register", "write", "bridge"}));
  // The launch double keeps a log of its own, so this proves one enable call but not where it fell
  // among the steps above.
  EXPECT_EQ(f.launch->calls, std::vector<std::string>{"enable"});
  EXPECT_EQ(f.state->config.get().hotkeys.pushToTalk, "Ctrl+Alt");
  auto events = f.events->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "velmora-ondrel://config-changed");
  // The payload is the shortcuts alone as JSON, not the whole record.
  EXPECT_EQ(events[0].payload, serialize_hotkeys(config.hotkeys));
}

// A new dictation language's dictionary loads with the save, not in the next dictation.
TEST(SaveConfig, ANewLanguagesDictionaryIsReadyAfterTheSave) {
  CommandFixture f;
  AppConfig config;
  config.language = "fr";
  // The vocabulary must not be empty: without one the dictations hold no dictionary, and there
  // would be nothing to load for French.
  config.vocab = common_terms_pack();
  ASSERT_TRUE(save_config(f.context, config));
  ASSERT_TRUE(f.dictionary_ready_for("fr"));
  const std::string spoken = "Nous allons au zoo demain.";
  EXPECT_EQ(clean_transcript(f.state->config.get(), spoken, *f.state->dictation_dictionary),
            spoken);
}

TEST(SaveConfig, AnEnabledBridgeWithoutATokenGetsOne) {
  CommandFixture f;
  AppConfig config;
  config.bridge.enabled = true;
  ASSERT_TRUE(save_config(f.context, config));
  std::string token = f.state->config.get().bridge.token;
  // The 35 characters are the 3 of "vo_" and 32 hexadecimal digits. The search below starts at
  // index 3 because v and o would fail the digit check.
  EXPECT_EQ(token.size(), 35u);
  EXPECT_TRUE(token.starts_with("vo_"));
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef", 3), std::string::npos);
  ASSERT_EQ(f.written.size(), 1u);
  // The held and the written record must carry the same token, so it has to be made before the
  // write.
  EXPECT_EQ(f.written[0].bridge.token, token);
  // A token the user already has is kept.
  config.bridge.token = "vo_mine";
  ASSERT_TRUE(save_config(f.context, config));
  EXPECT_EQ(f.state->config.get().bridge.token, "vo_mine");
}

TEST(SaveConfig, ARefusedShortcutPutsThePreviousRecordBackAndWritesNothing) {
  CommandFixture f;
  f.state->config.set(config_with_push_to_talk("Ctrl+Win"));
  int registrations = 0;
  // The fixture asks this function on each registration, so the counter tells the attempt with the
  // new shortcut from the one that restores the old.
  f.register_result = [&]() -> Status {
    // The first registration sees the new record and refuses it; the second sees the old one.
    ++registrations;
    if (registrations == 1) {
      EXPECT_EQ(f.state->config.get().hotkeys.pushToTalk, "Q");
      return fail("Push-to-talk needs a modifier");
    }
    EXPECT_EQ(f.state->config.get().hotkeys.pushToTalk, "Ctrl+Win");
    // A failure while restoring is dropped: the save answers with the first error, as checked
    // below.
    return fail("ignored");
  };
  Status saved = save_config(f.context, config_with_push_to_talk("Q"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Push-to-talk needs a modifier");
  // Neither "write" nor "bridge" follows, so the refused shortcut never reaches the settings.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"register", "register"}));
  EXPECT_EQ(f.state->config.get().hotkeys.pushToTalk, "Ctrl+Win");
  auto events = f.events->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "velmora-ondrel://hotkey-error");
  EXPECT_EQ(events[0].payload, R"("Push-to-talk needs a modifier")");
  EXPECT_TRUE(f.launch->calls.empty());
}

TEST(SaveConfig, AFailedWriteKeepsTheNewRecordAndAppliesNothingElse) {
  CommandFixture f;
  f.write_error = "No space left on device (os error 28)";
  Status saved = save_config(f.context, config_with_push_to_talk("Ctrl+Shift"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "No space left on device (os error 28)");
  // There is one registration only: unlike a refused shortcut, a failed write rolls nothing back.
  // The new shortcut stays registered and held in memory, while the bridge, launch at login and
  // the event are skipped.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"register", "write"}));
  EXPECT_EQ(f.state->config.get().hotkeys.pushToTalk, "Ctrl+Shift");
  EXPECT_TRUE(event_names(f).empty());
  EXPECT_TRUE(f.launch->calls.empty());
}

TEST(SaveConfig, ALaunchAtLoginFailureComesAfterTheWriteAndOnlyTheEventIsMissing) {
  CommandFixture f;
  f.launch->enable_error = "Could not create /ro/autostart: Read-only file system";
  AppConfig config;
  config.launchAtLogin = true;
  Status saved = save_config(f.context, config);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Could not create /ro/autostart: Read-only file system");
  EXPECT_EQ(f.calls, (std::vector<std::string>{"register", "write", "bridge"}));
  EXPECT_TRUE(event_names(f).empty());
  // Turning it off removes the entry and a failed removal is not reported.
  config.launchAtLogin = false;
  // The double's disable() answers a failure on every call, so success here shows that save_config
  // ignores it.
  EXPECT_TRUE(save_config(f.context, config));
}

TEST(SaveConfig, KeepAudioOffRemovesEveryKeptRecordingAtOnce) {
  CommandFixture f;
  std::int64_t id = f.insert("kept");
  std::filesystem::path wav = f.store->audio_folder() / fmt::format("{}.wav", id);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the save looks for it.
  std::ofstream(wav) << "RIFF";
  ASSERT_TRUE(f.store->set_audio_path(id, fmt::format("{}.wav", id)));

  AppConfig keep;
  keep.keepAudio = true;
  keep.audioRetentionDays = 0;  // at least a day: a new file stays
  ASSERT_TRUE(save_config(f.context, keep));
  EXPECT_TRUE(std::filesystem::exists(wav));

  AppConfig drop;
  drop.keepAudio = false;
  ASSERT_TRUE(save_config(f.context, drop));
  EXPECT_FALSE(std::filesystem::exists(wav));
  // The events of both saves are still in the list, so neither may announce a history change;
  // other events are allowed.
  for (const auto& name : event_names(f)) EXPECT_NE(name, "velmora-ondrel://history-updated");
}

TEST(HistoryCommands, UpdateStoresTheTextAndSaysWhenNothingWasLearned) {
  CommandFixture f;
  std::int64_t id = f.insert("send the report today");

  // Only the outer spaces differ from the stored text. That teaches nothing and sends no message
  // about vocabulary, yet the text is stored with its spaces exactly as given.
  auto same = update_transcript(f.context, id, "  send the report today ");
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());
  EXPECT_EQ(event_names(f), std::vector<std::string>{"velmora-ondrel://history-updated"});
  EXPECT_EQ((*f.store->get(id))->text, "  send the report today ");

  // Clears the first update's event, so that the count of two below belongs to the second update
  // alone.
  f.events->clear();
  // This edit changes words but yields no term, so the page gets the message first and the history
  // event after it.
  auto changed = update_transcript(f.context, id, "send the whole report tomorrow morning");
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->empty());
  auto events = f.events->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, R"("Saved. No new vocabulary from this edit.")");
  EXPECT_EQ(events[1].name, "velmora-ondrel://history-updated");

  auto missing = update_transcript(f.context, 999, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Not found");
}

TEST(HistoryCommands, UpdateLearnsACorrectedTermIntoTheHeldAndWrittenRecord) {
  CommandFixture f;
  std::int64_t id = f.insert("we deploy on kubernetis today");
  auto learned = update_transcript(f.context, id, "we deploy on Kubernetes today");
  ASSERT_TRUE(learned) << learned.error();
  ASSERT_FALSE(learned->empty());
  EXPECT_EQ(learned->front().term, "Kubernetes");
  ASSERT_FALSE(f.written.empty());
  bool held = false;
  for (const auto& entry : f.state->config.get().vocab) held |= entry.term == "Kubernetes";
  EXPECT_TRUE(held);
  // The history event comes last, after whatever the learning announced.
  EXPECT_EQ(event_names(f).back(), "velmora-ondrel://history-updated");
}

// The default profile's Common terms pack turns "team's" into "Teams". A user who corrects that
// in History is told the correction was learned, and later dictations must keep the word; "Teams"
// is an ordinary English word, so the lesson holds where it was taught, beside "folder".
TEST(HistoryCommands, ALearnedCorrectionBeatsThePackRuleItContradicts) {
  CommandFixture f;
  // Edits the held record directly, without the steps of save_config, so the written records
  // checked below come from the correction.
  f.state->config.with([](AppConfig& config) { config.vocab = common_terms_pack(); });
  // As at start-up: the dictionary spares "teams", so only the exact phase decides.
  ASSERT_TRUE(f.dictionary_ready_for("en"));
  const std::int64_t id = f.insert("The Teams folder is shared.");
  auto learned = update_transcript(f.context, id, "The team's folder is shared.");
  ASSERT_TRUE(learned) << learned.error();
  ASSERT_EQ(learned->size(), 1u);
  EXPECT_EQ(learned->front().term, "team's folder");
  EXPECT_EQ(learned->front().misspelling, "Teams folder");

  // Were the pack's rule still in force, this would come out as "The Teams plan is ready."
  const std::string spoken = "The team's plan is ready.";
  EXPECT_EQ(clean_transcript(f.state->config.get(), spoken, *f.state->dictation_dictionary),
            spoken);
  // The pack's entry keeps its term and loses the rule, in the written settings too.
  ASSERT_FALSE(f.written.empty());
  for (const AppConfig& record : {f.state->config.get(), f.written.back()}) {
    const auto teams = std::find_if(record.vocab.begin(), record.vocab.end(),
                                    [](const VocabEntry& entry) { return entry.term == "Teams"; });
    // Leaves the test before the iterator is dereferenced, which would be undefined at end().
    ASSERT_NE(teams, record.vocab.end());
    EXPECT_TRUE(teams->misspellings.empty());
  }
  // The learned pair matches "Teams folder" and rewrites it, while "Teams call" in the next
  // sentence does not match and stays. A rule for "Teams" alone would change both.
  EXPECT_EQ(clean_transcript(f.state->config.get(), "The Teams folder is in the cloud.",
                             *f.state->dictation_dictionary),
            "The team's folder is in the cloud.");
  EXPECT_EQ(clean_transcript(f.state->config.get(), "The Teams call is at noon.",
                             *f.state->dictation_dictionary),
            "The Teams call is at noon.");
}

// Without a vocabulary the dictations hold no dictionary; the History correction still learns
// with the language's, so the first lesson of an ordinary word stays where it was taught.
TEST(HistoryCommands, AFirstLessonOfAnOrdinaryWordKeepsItsContext) {
  CommandFixture f;
  f.state->config.with([](AppConfig& config) {
    config.vocab.clear();
    config.language = "de";
  });
  const std::int64_t id = f.insert("Der Bild ist fehlgeschlagen.");
  auto learned = update_transcript(f.context, id, "Der Build ist fehlgeschlagen.");
  ASSERT_TRUE(learned) << learned.error();
  ASSERT_EQ(learned->size(), 1u);
  // "Bild" is an ordinary German word, so the pair takes in its neighbour "ist" instead of
  // replacing the word everywhere.
  EXPECT_EQ(learned->front().term, "Build ist");
  EXPECT_EQ(learned->front().misspelling, "Bild ist");
  // The lesson has made the vocabulary non-empty, so the dictations now do hold a dictionary, here
  // the German one.
  ASSERT_TRUE(f.dictionary_ready_for("de"));
  // In neither sentence does "ist" follow "Bild", so the learned pair must leave both alone.
  for (const char* spoken : {"Das Bild hängt an der Wand.", "Ich male ein Bild."}) {
    EXPECT_EQ(clean_transcript(f.state->config.get(), spoken, *f.state->dictation_dictionary),
              spoken);
  }
}

TEST(HistoryCommands, PasteMakesTheEntryTheLastTranscriptEvenWhenThePasteFails) {
  CommandFixture f;
  std::int64_t id = f.insert("older text");
  f.backend_error = "Paste blocked (V click: no display)";
  Status pasted = paste_transcript(f.context, id);
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), "Paste blocked (V click: no display)");
  // The entry becomes the last transcript whatever the paste answers, so a text that could not be
  // pasted is still held.
  EXPECT_EQ(f.state->last_transcript.get(), std::optional<std::string>("older text"));

  // The scripted error stays until it is cleared and would fail the next paste too.
  f.backend_error.reset();
  AppConfig config;
  config.restoreClipboard = true;
  f.state->config.set(config);
  ASSERT_TRUE(paste_transcript(f.context, id));
  // The double adds "(restore)" only when its flag is true, which shows that restoreClipboard was
  // read from the held record and passed on.
  EXPECT_EQ(f.calls.back(), "paste older text (restore)");
  EXPECT_EQ(f.events->events().back().payload, R"("Pasted")");
}

TEST(HistoryCommands, CopyAndDeleteAnnounceThemselves) {
  CommandFixture f;
  std::int64_t id = f.insert("copy me");
  ASSERT_TRUE(copy_transcript(f.context, id));
  EXPECT_EQ(f.calls.back(), "clipboard copy me");
  ASSERT_TRUE(delete_transcript(f.context, id));
  auto events = f.events->events();
  // The copy sends one event and the deletion two: its message, then the history change.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload, R"("Copied")");
  EXPECT_EQ(events[1].payload, R"("Deleted")");
  EXPECT_EQ(events[2].name, "velmora-ondrel://history-updated");
  // The star takes the value of a lookup that succeeded; what is false is the optional inside it,
  // so a deleted row reads as absent and not as an error.
  EXPECT_FALSE(*f.store->get(id));
}

TEST(DeviceCommands, TestMicSummarisesTheTake) {
  CommandFixture f;
  auto summary = test_mic(f.context);
  ASSERT_TRUE(summary);
  // The double's take has 1234 bytes and lasts 1500 ms, which is printed as 1.5s.
  EXPECT_EQ(*summary, "Captured 1234 upload bytes (1.5s @ 16000 Hz)");
  // The two spaces in "record  1.5" surround an empty device name, as the default configuration
  // names no microphone. The preview has to stop before the recording starts.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"stop preview", "record  1.5"}));
  f.record_error = "Microphone is busy";
  EXPECT_EQ(test_mic(f.context).error(), "Microphone is busy");
}

TEST(WindowCommands, OpenWindowShowsTheMainWindowAndNavigates) {
  CommandFixture f;
  ASSERT_TRUE(open_window(f.context, "history"));
  EXPECT_EQ(f.windows->shown, 1);
  auto events = f.events->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "velmora-ondrel://navigate");
  EXPECT_EQ(events[0].payload, R"("history")");

  // Without a main window the command still succeeds but shows nothing, so the count stays at 1.
  f.windows->has_main = false;
  ASSERT_TRUE(open_window(f.context, "settings"));
  EXPECT_EQ(f.windows->shown, 1);
}

TEST(CaptureCommands, OnlyTheLastEndOfOpenCapturesRegistersAgain) {
  CommandFixture f;
  // With no capture open the backend answers 0, and the command must neither leave capture mode
  // nor register.
  ASSERT_TRUE(end_hotkey_capture(f.context));  // an end without a begin
  EXPECT_TRUE(f.calls.empty());

  // The backend answers the count from before its decrement. The first end gets 2 and does nothing
  // more; the second gets 1, knows it is the last, and so ends capture mode and then registers.
  f.open_captures = 2;
  ASSERT_TRUE(end_hotkey_capture(f.context));
  EXPECT_TRUE(f.calls.empty());
  ASSERT_TRUE(end_hotkey_capture(f.context));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"end capture mode", "register"}));
  EXPECT_EQ(f.open_captures, 0u);
}

}  // namespace
}  // namespace vo::test
