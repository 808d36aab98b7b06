// The application's side of vocabulary learning on the session doubles: what a learned pair
// does to the application state and the windows, a failed write, a concurrent settings change
// through the real settings lock, and the clipboard reading's message.

#include "session/vocab_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "session/clipboard_text.h"
#include "session/pipeline/clean_transcript.h"
#include "session_fixture.h"
#include "settings/settings_json.h"
#include "support/scripted_clipboard.h"
#include "text/learning/vocab_learn.h"
#include "text/spelling/spelling_dictionary.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;

// Tests compare the state with a second call of this function to show that nothing changed, so it
// must build an equal record each time.
AppConfig learning_settings() {
  AppConfig config;
  config.autoLearnVocab = true;
  config.vocab = {VocabEntry{"Grafana", {"graffana"}, 111}};
  return config;
}

// The term to learn comes first, then the wrong form it was heard as.
const std::vector<VocabLearned> kTwoPairs = {{"Kubernetes", "kubernetis"}, {"JSON", "jason"}};

struct HostFixture : SessionFixture {
  HostFixture() {
    state->config.set(learning_settings());
    // Armed in advance so that a test can tell whether learning cleared the flag or left it alone.
    app.flags().cancel_armed = true;
  }
  // Every settings record handed to the writer, in order, including those whose write then fails.
  std::vector<AppConfig> written;
  // Decides the outcome of a write; left empty, the write succeeds.
  std::function<Status(const AppConfig&)> on_write;
  std::shared_ptr<test::ScriptedClipboard> clipboard = std::make_shared<test::ScriptedClipboard>();
  // Declared last because its initialiser uses app and clipboard, which must already exist.
  AppVocabHost host{app,
                    [this](const AppConfig& config) -> Status {
                      // Noted before on_write runs, so on_write sees the current write already
                      // counted.
                      written.push_back(config);
                      return on_write ? on_write(config) : ok();
                    },
                    nullptr, clipboard};
};

// Until a first term is learned nothing needs the language's dictionary; from then on the next
// dictation does, and the learning leaves it ready.
TEST(AppVocabHostTest, AFirstLearnedTermLeavesTheDictionaryReady) {
  HostFixture f;
  f.state->config.with([](AppConfig& config) {
    // The fixture starts with one term; without it no dictionary is wanted for the language.
    config.vocab.clear();
    config.language = "pt";
  });
  EXPECT_EQ(f.state->dictation_dictionary->ready("pt"), nullptr);
  const std::vector<VocabLearned> learned = {{"Zoom", "zune"}};
  ASSERT_TRUE(apply_learned_vocab(f.host, learned));
  ASSERT_TRUE(f.dictionary_ready_for("pt"));
  // "zoo" is one letter short of the learned "Zoom" but is a word of its own, so cleaning must
  // return the sentence unchanged.
  const std::string spoken = "Vamos ao zoo amanhã pelo Zoom.";
  EXPECT_EQ(clean_transcript(f.state->config.get(), spoken, *f.state->dictation_dictionary),
            spoken);
}

TEST(AppVocabHostTest, ALearnedPairReachesTheStateTheWindowsAndThePill) {
  HostFixture f;
  ASSERT_TRUE(apply_learned_vocab(f.host, kTwoPairs));

  const AppConfig settings = f.state->config.get();
  // The existing Grafana entry stays first and the two learned terms follow it.
  ASSERT_EQ(settings.vocab.size(), 3u);
  EXPECT_EQ(settings.vocab[1].term, "Kubernetes");
  EXPECT_EQ(settings.vocab[2].term, "JSON");
  // Both pairs go into one write, and the record written is the one the state ends up with.
  ASSERT_EQ(f.written.size(), 1u);
  EXPECT_EQ(f.written[0], settings);

  // Emitted at once, in order; the pill's updates wait for the main thread.
  EXPECT_EQ(f.events->names(), (std::vector<std::string>{
                                   "velmora-ondrel://config-changed",
                                   "velmora-ondrel://vocab-learned",
                                   "velmora-ondrel://toast",
                                   "velmora-ondrel://vocab-learned",
                                   "velmora-ondrel://toast",
                               }));
  // The config-changed payload carries the hotkeys, not the whole settings record.
  EXPECT_EQ(f.events->events()[0].payload, serialize_hotkeys(settings.hotkeys));
  EXPECT_EQ(f.events->events()[2].payload, "\"Added “Kubernetes” to vocabulary\"");
  // Both pairs set the status in turn, so the last one, JSON, is what remains stored.
  EXPECT_EQ(f.state->status.get(),
            (OverlayState{"learned", "Learned “JSON” (was “jason”)", std::nullopt}));
  EXPECT_FALSE(f.app.flags().cancel_armed);

  // Drops the events sent at once, so that what follows comes from the main thread's jobs alone.
  f.events->clear();
  f.main_thread->run_pending();
  for (const auto& event : f.events->events()) EXPECT_EQ(event.name, "velmora-ondrel://overlay");

  // The "learned" status stays 3200 ms, then the idle application shows idle again.
  f.clock->advance(3199ms);
  // Checked one millisecond before the limit and again on it, 3199 + 1 = 3200, which pins the
  // delay exactly.
  EXPECT_EQ(f.state->status.get().phase, "learned");
  f.clock->advance(1ms);
  EXPECT_EQ(f.state->status.get(), (OverlayState{"idle", "Idle", std::nullopt}));
}

TEST(AppVocabHostTest, AFailedWriteLeavesTheApplicationAsItWas) {
  HostFixture f;
  // The first write fails, and the lesson must then return this error and leave settings, events,
  // status and the armed flag untouched.
  f.on_write = [](const AppConfig&) -> Status { return fail("Permission denied"); };
  const OverlayState status_before = f.state->status.get();
  auto result = apply_learned_vocab(f.host, kTwoPairs);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Permission denied");
  EXPECT_EQ(f.state->config.get(), learning_settings());
  EXPECT_TRUE(f.events->events().empty());
  EXPECT_EQ(f.state->status.get(), status_before);
  EXPECT_TRUE(f.app.flags().cancel_armed);
  // No timer was started for returning to idle, as no "learned" status was shown.
  EXPECT_EQ(f.clock->pending_jobs(), 0u);
}

// Another thread saves the settings while the learner writes the file: the learner must not
// hold the settings lock during the write, and the save must survive the put-back.
TEST(AppVocabHostTest, ASaveFromAnotherThreadDuringTheWriteSurvives) {
  HostFixture f;
  bool saved_in_time = false;
  f.on_write = [&](const AppConfig&) -> Status {
    // Only the first write starts the competing save. The second one, which stores the merged
    // settings, returns at once.
    if (f.written.size() != 1) return ok();
    // Shared with the thread, because after a timeout the thread may still need the promise when
    // this lambda has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> saved = done->get_future();
    // Detached, and waited for with a limit: if the learner held the settings lock, a join here
    // would block forever, while this way the test fails with a message.
    std::thread([&f, done] {
      f.state->config.with([](AppConfig& current) {
        current.aiPolish = true;
        current.vocab.push_back(VocabEntry{"Terraform", {"terraforn"}, 333});
      });
      done->set_value();
    }).detach();
    saved_in_time = saved.wait_for(5s) == std::future_status::ready;
    return ok();
  };
  ASSERT_TRUE(apply_learned_vocab(f.host, kTwoPairs));
  ASSERT_TRUE(saved_in_time) << "the settings lock was held during the write";

  const AppConfig settings = f.state->config.get();
  EXPECT_TRUE(settings.aiPolish);
  ASSERT_EQ(settings.vocab.size(), 4u);
  // Terraform stands before the learned terms because these are added to the settings as they are
  // after the save, not to the copy taken before it.
  EXPECT_EQ(settings.vocab[1].term, "Terraform");
  EXPECT_EQ(settings.vocab[2].term, "Kubernetes");
  EXPECT_EQ(settings.vocab[3].term, "JSON");
  // The first record lacked the other thread's change, so a second write brings the stored
  // settings level with the state.
  ASSERT_EQ(f.written.size(), 2u);
  EXPECT_EQ(f.written.back(), settings);
}

// The learner's dictionary: the one the dictations hold for the configured language, without a
// load; with none held (no vocabulary yet), one the host loads for the lesson.
TEST(AppVocabHostTest, TheLearnersDictionaryIsTheDictationsOrOneLoadedForTheLesson) {
  HostFixture f;
  std::vector<std::string> loaded;
  // A host with its own loader, which notes each language asked for; the later checks on loaded
  // show when it was used.
  AppVocabHost host(
      f.app, [](const AppConfig&) { return ok(); }, nullptr, nullptr,
      [&](std::string_view language) {
        loaded.emplace_back(language);
        return load_installed_spelling_dictionary(language);
      });

  f.state->config.with([](AppConfig& config) { config.language = "de-DE"; });
  // The region is dropped: the setting "de-DE" is served by the dictionary held for "de".
  ASSERT_TRUE(f.dictionary_ready_for("de"));
  const auto held = host.spelling_dictionary();
  // The same object is returned, not an equal copy, and the loader stays unused.
  EXPECT_EQ(held, f.state->dictation_dictionary->ready("de"));
  EXPECT_TRUE(loaded.empty());

  f.state->config.with([](AppConfig& config) {
    // With no vocabulary the dictations hold no dictionary, so the host has to load one itself.
    config.vocab.clear();
    config.language = "de";
  });
  const auto own = host.spelling_dictionary();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->is_correct_word("Bild"));
  EXPECT_EQ(loaded, std::vector<std::string>{"de"});

  f.state->config.with([](AppConfig& config) { config.language = "yo"; });
  // With no dictionary to be had for the language the result is null, so callers must test for it.
  EXPECT_EQ(host.spelling_dictionary(), nullptr);
}

TEST(AppVocabHostTest, TheSettingsCopyIsTheStatesRecord) {
  HostFixture f;
  EXPECT_EQ(f.host.settings_copy(), learning_settings());
  // The change goes straight into the application state, while settings_copy hands out a separate
  // record.
  f.host.change_settings([](AppConfig& current) { current.autoLearnVocab = false; });
  EXPECT_FALSE(f.state->config.get().autoLearnVocab);
  EXPECT_EQ(&f.host.clock(), f.clock.get());
  // Null because the fixture passed a null tree as the third constructor argument.
  EXPECT_EQ(f.host.accessibility_tree(), nullptr);
}

TEST(ClipboardTextTest, FailuresCarryTheClipboardsDescription) {
  test::ScriptedClipboard clipboard;
  // A clipboard that has been given nothing reports an error, not an empty text.
  auto empty = get_clipboard_text(clipboard);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Clipboard read failed: the clipboard is empty");
  clipboard.hold("copied");
  EXPECT_EQ(get_clipboard_text(clipboard), "copied");
  // The clipboard still holds "copied" from before, but a failing read yields the error and not
  // the old text.
  clipboard.fail_reads("the application that owns the clipboard did not answer in time");
  EXPECT_EQ(get_clipboard_text(clipboard).error(),
            "Clipboard read failed: the application that owns the clipboard did not answer in "
            "time");

  HostFixture f;
  f.clipboard->hold("via the host");
  EXPECT_EQ(f.host.get_clipboard_text(), "via the host");
  // The last argument is a null clipboard. Reading then gives an error with the same prefix as the
  // other failures.
  AppVocabHost without(
      f.app, [](const AppConfig&) { return ok(); }, nullptr, nullptr);
  EXPECT_EQ(without.get_clipboard_text().error(), "Clipboard read failed: there is no display");
}

}  // namespace
}  // namespace vo
