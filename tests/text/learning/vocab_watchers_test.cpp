// The vocabulary watchers in virtual time: when each one reads, settles, learns and ends, and
// the walk that finds the focused text on a fake accessibility tree.

#include "text/learning/vocab_watchers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_accessibility_tree.h"
#include "support/recording_vocab_host.h"
#include "text/spelling/spelling_dictionary.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::FakeElement;
using test::RecordingVocabHost;

// Both texts are 29 bytes long and differ in one word, so a correction yields the single term
// "Kubernetes". The length also matters to the last table, where a third of it divides short texts
// from long ones.
constexpr char kDelivered[] = "we deploy on kubernetis today";
constexpr char kCorrected[] = "we deploy on Kubernetes today";

AppConfig learning_on() {
  AppConfig config;
  config.autoLearnVocab = true;
  return config;
}

std::chrono::milliseconds elapsed_ms(const RecordingVocabHost& host) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      const_cast<RecordingVocabHost&>(host).fake_clock().elapsed());
}

// What the focused field shows from each moment on (virtual milliseconds since the start);
// none: no focused element.
using FieldScript = std::map<int, std::optional<std::string>>;

// Plays the script into the fake tree at every sleep, and notes when each write happened.
struct FieldTimeline {
  // The hooks capture `this`, so a timeline has to stay at one address and outlive the watcher
  // call it serves. The tree is left alone until the first sleep.
  explicit FieldTimeline(RecordingVocabHost& host, FieldScript script) : host(host) {
    host.fake_clock().set_on_sleep([this, script = std::move(script)] {
      const int now = static_cast<int>(elapsed_ms(this->host).count());
      // upper_bound finds the first entry later than now, so the one before it is in force. With
      // entries at 0 and 1800, a sleep reaching 1600 shows the first and one reaching 2000 the
      // second. Ahead of the first entry nothing is focused.
      auto shown = script.upper_bound(now);
      if (shown == script.begin()) return this->host.tree().set_field_text(std::nullopt);
      this->host.tree().set_field_text(std::prev(shown)->second);
    });
    host.set_writer([this](const AppConfig&) -> Status {
      // Noted before the result is returned, so failed attempts are listed too. `write_result` is
      // read at each call, which lets a test change it after building the timeline.
      write_times.push_back(static_cast<int>(elapsed_ms(this->host).count()));
      return write_result;
    });
  }

  RecordingVocabHost& host;
  std::vector<int> write_times;
  Status write_result = ok();
};

bool learned_kubernetes(const RecordingVocabHost& host) {
  for (const VocabEntry& entry : host.settings_copy().vocab) {
    // Looks at the settings the host holds, not at the write times, which separates a term that
    // was kept from a write that was merely tried.
    if (entry.term == "Kubernetes") return true;
  }
  return false;
}

// The field watcher polls at 800, 1200, 1600, ... ms: 400 ms before the loop, 400 per poll.
constexpr int kFieldWatchEnd = 400 + 112 * 400;

TEST(FieldWatcherTest, LearnsOnceTheEditedTextHasSettledAndEnds) {
  RecordingVocabHost host(learning_on());
  // Edited between the polls at 1600 and 2000: first seen at 2000, settled at 3600.
  FieldTimeline timeline(host, {{0, kDelivered}, {1800, kCorrected}});
  watch_focused_field_for_edits(host, kDelivered);

  // Settling takes 1600 ms, four polls of 400: 2000 + 1600 = 3600. The single entry also shows
  // that nothing was written before that.
  EXPECT_EQ(timeline.write_times, std::vector<int>{3600});
  EXPECT_TRUE(learned_kubernetes(host));
  EXPECT_EQ(elapsed_ms(host), 3600ms);  // it ended right there
}

// The half-typed texts are first seen at 2000 and 2400 and last 400 and 800 ms, less than the 1600
// needed. Had the count run on from 2000, the write would come at 3600 and not at 4800.
TEST(FieldWatcherTest, EachNewTextRestartsTheSettling) {
  RecordingVocabHost host(learning_on());
  FieldTimeline timeline(host, {{0, kDelivered},
                                {1800, "we deploy on K today"},
                                {2200, "we deploy on Kuber today"},
                                {3000, kCorrected}});
  watch_focused_field_for_edits(host, kDelivered);
  // The last change was first seen at 3200.
  EXPECT_EQ(timeline.write_times, std::vector<int>{4800});
  EXPECT_TRUE(learned_kubernetes(host));
}

TEST(FieldWatcherTest, AFailedLearningIsTriedAgainEvery1600MsUntilThePollsRunOut) {
  RecordingVocabHost host(learning_on());
  FieldTimeline timeline(host, {{0, kDelivered}, {1800, kCorrected}});
  timeline.write_result = fail("disk full");
  watch_focused_field_for_edits(host, kDelivered);

  ASSERT_FALSE(timeline.write_times.empty());
  // The watch ends at 400 + 112 * 400 = 45200, and 3600 + 26 * 1600 is also 45200, so there are 27
  // attempts. The last one falls on the final poll, which therefore still has to learn.
  for (std::size_t i = 0; i < timeline.write_times.size(); ++i) {
    EXPECT_EQ(timeline.write_times[i], 3600 + 1600 * static_cast<int>(i));
  }
  EXPECT_EQ(timeline.write_times.back(), kFieldWatchEnd);  // the very last poll
  EXPECT_FALSE(learned_kubernetes(host));
  EXPECT_EQ(elapsed_ms(host).count(), kFieldWatchEnd);
}

TEST(FieldWatcherTest, MovingToAShortUnrelatedFieldEndsWithoutLearning) {
  RecordingVocabHost host(learning_on());
  // "hi" is read at the 1200 poll. Its 2 bytes are under a third of the 29 delivered, which counts
  // as having left the field, so the watch ends there without any settling.
  FieldTimeline timeline(host, {{0, kDelivered}, {1000, "hi"}});
  watch_focused_field_for_edits(host, kDelivered);
  EXPECT_TRUE(timeline.write_times.empty());
  EXPECT_EQ(elapsed_ms(host), 1200ms);
}

// Without the reset, the corrected text seen at 800 would count as settled at 2400, the very poll
// where it shows again. The write at 2400 + 1600 proves that the earlier sighting was forgotten.
TEST(FieldWatcherTest, ALongUnrelatedTextOnlyResetsTheWatch) {
  RecordingVocabHost host(learning_on());
  FieldTimeline timeline(host, {{0, kCorrected},
                                {1000, "an entirely different paragraph of some length"},
                                {2100, kCorrected}});
  watch_focused_field_for_edits(host, kDelivered);
  // First seen at 800, then reset by the unrelated text; seen again from 2400.
  EXPECT_EQ(timeline.write_times, std::vector<int>{4000});
}

TEST(FieldWatcherTest, NothingHappensWhenOnlyWhiteSpaceChangedOrNothingIsFocused) {
  for (const FieldScript& script :
       {FieldScript{{0, std::string("  ") + kDelivered + "\n"}}, FieldScript{{0, std::nullopt}}}) {
    RecordingVocabHost host(learning_on());
    FieldTimeline timeline(host, script);
    watch_focused_field_for_edits(host, kDelivered);
    // Neither script ends the watch early: text equal to the delivered one after trimming is
    // unchanged, and a missing focus is not taken as leaving the field.
    EXPECT_TRUE(timeline.write_times.empty());
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(elapsed_ms(host).count(), kFieldWatchEnd);
  }
}

TEST(FieldWatcherTest, WithoutAnAccessibilityTreeItWatchesNothing) {
  RecordingVocabHost host(learning_on());
  host.disable_tree();
  watch_focused_field_for_edits(host, kDelivered);
  EXPECT_TRUE(host.calls().empty());
  // A missing tree does not make the watcher return at once; it polls to the end as it does with
  // an unchanged field.
  EXPECT_EQ(elapsed_ms(host).count(), kFieldWatchEnd);
}

TEST(FieldWatcherTest, TurningLearningOffEndsItAtTheNextPoll) {
  RecordingVocabHost host(learning_on());
  FieldTimeline timeline(host, {{0, kDelivered}, {1800, kCorrected}});
  // The switch falls between the polls at 2800 and 3200, before the text would settle at 3600. The
  // setting is thus read again while polling, and the pending correction is dropped.
  host.fake_clock().run_after(3000ms, [&] { host.set_settings(AppConfig{}); });
  watch_focused_field_for_edits(host, kDelivered);
  EXPECT_TRUE(timeline.write_times.empty());
  EXPECT_EQ(elapsed_ms(host), 3200ms);
}

// --- clipboard watcher

struct ClipboardTimeline {
  // Nothing is pushed at sleeps here: the clipboard callback works out the entry in force when it
  // is read. It captures `this`, so the object must not move or end before the watcher does.
  ClipboardTimeline(RecordingVocabHost& host, std::map<int, Result<std::string>> script)
      : host(host), script(std::move(script)) {
    host.set_clipboard([this]() -> Result<std::string> {
      const int now = static_cast<int>(elapsed_ms(this->host).count());
      auto shown = this->script.upper_bound(now);
      if (shown == this->script.begin()) return fail("Clipboard read failed: empty");
      return std::prev(shown)->second;
    });
    host.set_writer([this](const AppConfig&) -> Status {
      write_times.push_back(static_cast<int>(elapsed_ms(this->host).count()));
      return write_result;
    });
  }
  RecordingVocabHost& host;
  std::map<int, Result<std::string>> script;
  std::vector<int> write_times;
  Status write_result = ok();
};

TEST(ClipboardWatcherTest, LearnsACorrectedCopyAtTheNextPollAndEnds) {
  RecordingVocabHost host(learning_on());
  // The polls come every 1000 ms and meet in turn a failed read, blank text, the delivered text
  // and the corrected one. The first three keep the watch running; the fourth is learned at once,
  // with no settling, despite the blanks around it.
  ClipboardTimeline timeline(host, {{0, fail("Clipboard read failed: no text")},
                                    {1500, std::string("   ")},
                                    {2500, std::string(kDelivered) + "\n"},
                                    {3500, "  " + std::string(kCorrected) + "  "}});
  watch_clipboard_for_edits(host, kDelivered);
  EXPECT_EQ(timeline.write_times, std::vector<int>{4000});
  EXPECT_TRUE(learned_kubernetes(host));
  EXPECT_EQ(elapsed_ms(host), 4000ms);
}

TEST(ClipboardWatcherTest, AnUnrelatedCopyIsIgnored) {
  RecordingVocabHost host(learning_on());
  ClipboardTimeline timeline(host, {{0, std::string("something the user copied elsewhere")}});
  watch_clipboard_for_edits(host, kDelivered);
  EXPECT_TRUE(timeline.write_times.empty());
  EXPECT_EQ(elapsed_ms(host), 45000ms);
}

TEST(ClipboardWatcherTest, AFailedLearningIsTriedAgainAtEveryPoll) {
  RecordingVocabHost host(learning_on());
  ClipboardTimeline timeline(host, {{0, std::string(kCorrected)}});
  timeline.write_result = fail("disk full");
  watch_clipboard_for_edits(host, kDelivered);
  // One attempt per poll, 45 in all, where the field watcher would wait 1600 ms between two. The
  // size is asserted first because front() and back() need a filled vector.
  ASSERT_EQ(timeline.write_times.size(), 45u);
  EXPECT_EQ(timeline.write_times.front(), 1000);
  EXPECT_EQ(timeline.write_times.back(), 45000);
}

TEST(ClipboardWatcherTest, TurningLearningOffEndsItAtTheNextPoll) {
  RecordingVocabHost host(learning_on());
  ClipboardTimeline timeline(host, {{0, std::string(kDelivered)}});
  // The delivered text is no edit and would keep the watch going to 45000. Ending at 3000, the
  // first poll after 2500, therefore comes from the changed setting.
  host.fake_clock().run_after(2500ms, [&] { host.set_settings(AppConfig{}); });
  watch_clipboard_for_edits(host, kDelivered);
  EXPECT_EQ(elapsed_ms(host), 3000ms);
}

// Both watchers learn with the dictation language's dictionary that the host holds: a correction
// of an ordinary word is learned with its context.
TEST(VocabWatchersTest, AnOrdinaryWordIsLearnedWithItsContext) {
  const auto german = load_installed_spelling_dictionary("de");
  // Without the dictionary "Bild" could not be recognised as an ordinary word, so its absence
  // fails the test here.
  ASSERT_NE(german, nullptr) << "the hunspell-de-de package is not installed";
  const std::string delivered = "Der Bild ist fehlgeschlagen.";
  const std::string corrected = "Der Build ist fehlgeschlagen.";
  for (const bool clipboard : {false, true}) {
    SCOPED_TRACE(clipboard ? "clipboard" : "field");
    RecordingVocabHost host(learning_on());
    host.set_dictionary(german);
    if (clipboard) {
      ClipboardTimeline timeline(host, {{0, corrected}});
      watch_clipboard_for_edits(host, delivered);
    } else {
      FieldTimeline timeline(host, {{0, delivered}, {1800, corrected}});
      watch_focused_field_for_edits(host, delivered);
    }
    // The timelines ended with their blocks, but the host still holds callbacks pointing to them.
    // From here on it may be asked for its settings, but must not sleep, write or read the
    // clipboard.
    const std::vector<VocabEntry> vocab = host.settings_copy().vocab;
    ASSERT_EQ(vocab.size(), 1u);
    // "Bild" is correct German, so a pair of "Bild" and "Build" alone would also match sentences
    // that mean a picture. The following word is taken along on both sides.
    EXPECT_EQ(vocab[0].term, "Build ist");
    EXPECT_EQ(vocab[0].misspellings, std::vector<std::string>{"Bild ist"});
  }
}

// --- starting

TEST(StartVocabWatchersTest, TheTrimmedLengthDecidesWhichWatchersRun) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> started;
  };
  // White space is cut before counting: "  ab \n" has 2 bytes and starts nothing, 3 bytes start
  // the field watcher, 4 start both. The lists are compared in order, so the field watcher has to
  // come first.
  const std::vector<Case> cases = {
      {"two_bytes", "  ab \n", {}},
      {"three_bytes", " abc ", {"vo-field-watch"}},
      {"four_bytes", "abcd", {"vo-field-watch", "vo-clip-watch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> started;
    start_vocab_watchers(std::make_shared<RecordingVocabHost>(learning_on()), c.text,
                         [&](std::string name, std::function<void()>) -> Status {
                           // The thread body is dropped, so no watch runs in this test.
                           started.push_back(name);
                           return ok();
                         });
    EXPECT_EQ(started, c.started);
  }
}

TEST(StartVocabWatchersTest, AWatcherThatCannotStartDoesNotKeepTheOtherFromStarting) {
  std::vector<std::string> started;
  start_vocab_watchers(std::make_shared<RecordingVocabHost>(learning_on()), kDelivered,
                       [&](std::string name, std::function<void()>) -> Status {
                         if (name == "vo-field-watch")
                           return fail("Resource temporarily unavailable");
                         started.push_back(name);
                         return ok();
                       });
  EXPECT_EQ(started, std::vector<std::string>{"vo-clip-watch"});
}

TEST(StartVocabWatchersTest, TheRealThreadsWatchAndEndByThemselves) {
  auto host = std::make_shared<RecordingVocabHost>(learning_on());
  // No starter is passed below, so real threads run and share this host. The field is given no
  // text, which leaves the clipboard as the source of the term.
  host->set_clipboard([] { return Result<std::string>(kCorrected); });
  start_vocab_watchers(host, kDelivered);
  // Virtual time: each thread's 45 s pass at once; wait (bounded) for the learned pair.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!learned_kubernetes(*host) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(learned_kubernetes(*host));
}

// --- the walk

TEST(ReadElementValueTest, ValueThenWholeTextThenVisibleRanges) {
  // The value comes back with its outer white space; being blank matters just for the choice of
  // source.
  EXPECT_EQ(read_element_value(*FakeElement::make()->with_value("  as typed \n")), "  as typed \n");
  // A blank or unreadable value falls through to the text.
  EXPECT_EQ(read_element_value(*FakeElement::make()->with_value(" ")->with_text("document")),
            "document");
  EXPECT_EQ(read_element_value(*FakeElement::make()->with_value(std::nullopt)->with_text("doc")),
            "doc");
  // Visible ranges, joined by line feeds; failed and empty ranges skipped.
  EXPECT_EQ(read_element_value(*FakeElement::make()->with_text(
                std::nullopt, {"first", std::nullopt, "", "second"})),
            "first\nsecond");
  EXPECT_EQ(read_element_value(*FakeElement::make()->with_text(" ", {" ", "\n"})), std::nullopt);
  EXPECT_EQ(read_element_value(*FakeElement::make()), std::nullopt);
  // Without text content only the value counts.
  EXPECT_EQ(read_element_value(*FakeElement::make()->with_value("")), std::nullopt);
}

TEST(ReadFocusedTextTest, TheFocusedElementsOwnText) {
  test::FakeAccessibilityTree tree;
  EXPECT_EQ(read_focused_text(tree), std::nullopt);
  tree.set_field_text("field text");
  EXPECT_EQ(read_focused_text(tree), "field text");
}

// A chain focused ← p1 ← ... ← p{count}, none with text.
std::vector<std::shared_ptr<FakeElement>> chain(int parents) {
  // Built from the inside outwards: elements[0] is the focused one and elements[i] its i-th
  // parent, so a test picks a distance by index.
  std::vector<std::shared_ptr<FakeElement>> elements{FakeElement::make()};
  for (int i = 0; i < parents; ++i) {
    auto parent = FakeElement::make();
    parent->add(elements.back());
    elements.push_back(parent);
  }
  return elements;
}

TEST(ReadFocusedTextTest, ThenTheNearestParentWithText) {
  auto elements = chain(5);
  elements[3]->with_text("paragraph");
  elements[5]->with_value("outer value");
  test::FakeAccessibilityTree tree;
  tree.set_focused(elements[0]);
  EXPECT_EQ(read_focused_text(tree), "paragraph");
  // The third parent already has text. Zero readings show that the walk stopped there and did not
  // fetch the farther value.
  EXPECT_EQ(elements[5]->readings(), 0);
}

TEST(ReadFocusedTextTest, AtMostTenParentsThenASearchBelowTheHighestOne) {
  auto elements = chain(11);
  elements[11]->with_value("eleventh parent");
  auto sibling = FakeElement::make()->with_text("found by the search");
  // The sibling is off the upward path, so a search downwards from the tenth parent has to find
  // it. The eleventh parent has text too, but lies beyond the limit and must stay unread.
  elements[10]->add(sibling);
  test::FakeAccessibilityTree tree;
  tree.set_focused(elements[0]);
  EXPECT_EQ(read_focused_text(tree), "found by the search");
  EXPECT_EQ(elements[11]->readings(), 0);
  EXPECT_EQ(elements[10]->searches(), 1);
}

TEST(ReadFocusedTextTest, ABlankFindGoesOnWithASearchBelowTheFocusedElement) {
  // root ─┬─ blank entry      ← what the search from the highest parent finds first
  //       └─ focused ── inner text
  auto root = FakeElement::make();
  auto focused = FakeElement::make();
  // `add` returns the element it is called on, so both become children of root. The order matters:
  // with the focused element first, the search from root would meet the inner text right away and
  // the second search would go untested.
  root->add(FakeElement::make()->with_value(" "))->add(focused);
  focused->add(FakeElement::make()->with_text("inner text"));
  test::FakeAccessibilityTree tree;
  tree.set_focused(focused);
  EXPECT_EQ(read_focused_text(tree), "inner text");
  EXPECT_EQ(root->searches(), 1);
  EXPECT_EQ(focused->searches(), 1);
}

TEST(ReadFocusedTextTest, NothingAnywhereGivesNone) {
  auto elements = chain(3);
  test::FakeAccessibilityTree tree;
  tree.set_focused(elements[0]);
  // The parents, the search below the highest one and the search below the focused element all
  // come up empty, which gives none and not an empty string.
  EXPECT_EQ(read_focused_text(tree), std::nullopt);
}

TEST(FieldReadingTest, Table) {
  struct Case {
    const char* name;
    std::string current;
    FieldReading expected;
  };
  const std::vector<Case> cases = {
      {"same", kDelivered, FieldReading::Unchanged},
      {"same_but_white_space", std::string("\n ") + kDelivered + " ", FieldReading::Unchanged},
      {"edited", kCorrected, FieldReading::Edited},
      {"unrelated_long", "nothing like the dictated words at all", FieldReading::Unrelated},
      // A third of 29 bytes is 9: 8 bytes is short, 9 is not.
      {"short", "12345678", FieldReading::Left},
      {"third", "123456789", FieldReading::Unrelated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The names are compared in place of the enum values, so a failed case prints readable words.
    EXPECT_EQ(field_reading_name(classify_field_text(kDelivered, c.current)),
              field_reading_name(c.expected));
  }
}

}  // namespace
}  // namespace vo
