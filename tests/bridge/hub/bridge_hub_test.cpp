// The hub's memory of the extension: connection window, context terms, suggested terms, focus.

#include "bridge/hub/bridge_hub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "common/unicode.h"
#include "session/application_handle.h"
#include "support/fake_clock.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feeds stamps, contexts, suggested terms, an application handle and a stop callback into a fresh
// BridgeHub and checks what the hub and its free functions give back. Hub and test share one
// FakeClock, so advance() ages a stamp without sleeping; clock is declared before hub because the
// hub's initializer uses it. Connection cases stamp first and advance afterwards. Merged terms
// pile up in the hub in order of arrival until 48 are held, so a merge's result depends on the
// merges before it. Only the growth test measures real time, with steady_clock.
struct HubFixture {
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::shared_ptr<BridgeHub> hub = BridgeHub::create(clock);
};

// The window is half open: one nanosecond short of 45 s still counts as connected, exactly 45 s
// does not.
TEST(ExtensionConnected, FortyFiveWholeSecondsAfterTheLastStamp) {
  struct Row {
    const char* name;
    std::chrono::nanoseconds since_stamp;
    bool connected;
  };
  const Row rows[] = {
      {"just stamped", 0s, true}, {"44.9 s", 44900ms, true}, {"44.999999999 s", 45s - 1ns, true},
      {"45.0 s", 45s, false},     {"an hour", 1h, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new hub per row, so no stamp or clock advance carries over from the row before.
    HubFixture f;
    f.hub->stamp_last_seen();
    f.clock->advance(row.since_stamp);
    EXPECT_EQ(f.hub->extension_connected(), row.connected);
  }
}

// The second advance ends 80 s after the first stamp but only 40 s after the second, and the hub
// is still connected: age counts from the latest stamp. Five more seconds bring that age to 45 s,
// the first value outside the window.
TEST(ExtensionConnected, NeverSeenIsNotConnectedAndEachStampRestartsTheWindow) {
  HubFixture f;
  EXPECT_FALSE(f.hub->extension_connected());
  f.hub->stamp_last_seen();
  f.clock->advance(40s);
  f.hub->stamp_last_seen();
  f.clock->advance(40s);
  EXPECT_TRUE(f.hub->extension_connected());
  f.clock->advance(5s);
  EXPECT_FALSE(f.hub->extension_connected());
}

// ASCII case is folded, but nothing is trimmed and the whole word must match, so " editor" and
// "editors" both fall to "other", as do unknown words and the empty string.
TEST(NormalizeFocus, Table) {
  const std::pair<const char*, const char*> rows[] = {
      {"editor", "editor"}, {"Composer", "composer"}, {"TERMINAL", "terminal"},
      {"other", "other"},   {"chat", "other"},        {"", "other"},
      {" editor", "other"}, {"editors", "other"},
  };
  for (const auto& [sent, stored] : rows) EXPECT_EQ(normalize_focus(sent), stored) << sent;
}

TEST(BridgeFocusIsComposer, OnlyWithAComposerContext) {
  HubFixture f;
  EXPECT_FALSE(bridge_focus_is_composer(*f.hub));
  f.hub->set_context({"editor", std::nullopt, std::nullopt});
  EXPECT_FALSE(bridge_focus_is_composer(*f.hub));
  f.hub->set_context({"composer", std::nullopt, std::nullopt});
  EXPECT_TRUE(bridge_focus_is_composer(*f.hub));
  f.hub->set_context({"COMPOSER", std::nullopt, std::nullopt});
  EXPECT_TRUE(bridge_focus_is_composer(*f.hub));
}

// The result lists the suggested terms first, then the language, then the file stem, and is cut at
// 24 entries.
TEST(BridgeContextTerms, Table) {
  struct Row {
    const char* name;
    std::vector<std::string> suggested;
    std::optional<ExtensionContext> context;
    std::vector<std::string> expected;
  };
  // The focus stays "editor" in every row; only language and file vary.
  auto ctx = [](std::optional<std::string> language, std::optional<std::string> file) {
    return ExtensionContext{"editor", std::move(language), std::move(file)};
  };
  // With 30 suggested terms the cut at 24 falls inside them, so "python" and "tool" from that
  // row's context never show up.
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back("term" + std::to_string(i));
  const std::vector<std::string> first24(thirty.begin(), thirty.begin() + 24);
  // The stem is what follows the last slash or backslash, up to the last dot: "src/app.test.ts"
  // gives "app.test" and ".env" gives nothing. A stem needs two bytes to count. Duplicates are
  // compared exactly here, so "go" joins "Go", unlike in merge_suggested_terms, which ignores
  // ASCII case.
  const Row rows[] = {
      {"no context: the suggested terms only",
       {"Kafka", "Redis"},
       std::nullopt,
       {"Kafka", "Redis"}},
      {"language and file stem",
       {"Kafka"},
       ctx("typescript", "src/app.test.ts"),
       {"Kafka", "typescript", "app.test"}},
      {"backslash path without extension",
       {},
       ctx(std::nullopt, "C:\\proj\\Makefile"),
       {"Makefile"}},
      {"dot file gives an empty stem", {}, ctx(std::nullopt, ".env"), {}},
      {"one-byte stem", {}, ctx(std::nullopt, "a.ts"), {}},
      {"two-byte stem", {}, ctx(std::nullopt, "/x/ab.rs"), {"ab"}},
      {"exact comparison: go beside Go", {"Go"}, ctx("go", std::nullopt), {"Go", "go"}},
      {"already listed language", {"rust"}, ctx("rust", "lib.rs"), {"rust", "lib"}},
      {"stem equal to the language", {}, ctx("main", "main.c"), {"main"}},
      {"first 24 only", thirty, ctx("python", "tool.py"), first24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HubFixture f;
    f.hub->merge_suggested_terms(row.suggested);
    if (row.context) f.hub->set_context(*row.context);
    EXPECT_EQ(bridge_context_terms(*f.hub), row.expected);
  }
}

TEST(MergeSuggestedTerms, TrimsDropsShortAndKnownAndStopsAt48) {
  HubFixture f;
  // Trimming covers Unicode spaces too, here U+00A0 and U+3000. " x " is one character after
  // trimming and is dropped, while "ab" is long enough. Of the three spellings of Kubernetes the
  // first to arrive is kept.
  f.hub->merge_suggested_terms(std::vector<std::string>{"  Kubernetes\t", " x ", "", "kubernetes",
                                                        "KUBERNETES", "\u00a0Helm\u3000", "ab"});
  EXPECT_THAT(f.hub->suggested_terms(), ElementsAre("Kubernetes", "Helm", "ab"));

  // Non-ASCII case differences are not folded: only ASCII case counts.
  f.hub->merge_suggested_terms(std::vector<std::string>{"Ärger", "ärger"});
  // Three terms were held, and both spellings are added: 3 + 2 = 5.
  EXPECT_EQ(f.hub->suggested_terms().size(), 5u);

  // Five terms are held, so 43 places are free: word0 lands at index 5, word42 at index 47, and
  // word43 to word59 are dropped.
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("word" + std::to_string(i));
  f.hub->merge_suggested_terms(many);
  const auto held = f.hub->suggested_terms();
  ASSERT_EQ(held.size(), 48u);
  EXPECT_EQ(held[5], "word0");
  EXPECT_EQ(held[47], "word42");
  // A full list turns newcomers away; it does not push out older terms.
  f.hub->merge_suggested_terms(std::vector<std::string>{"latecomer"});
  EXPECT_EQ(f.hub->suggested_terms(), held);
}

// Distinct terms, as a request with a long list of them would bring.
std::vector<std::string> distinct_terms(int count, const std::string& prefix = "term") {
  std::vector<std::string> terms;
  terms.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) terms.push_back(prefix + std::to_string(i));
  return terms;
}

// The fastest of a few merges into an empty hub: a busy machine only ever slows a run down.
std::chrono::nanoseconds fastest_merge(const std::vector<std::string>& terms) {
  // Starting at the largest value lets the first run replace it through std::min.
  auto fastest = std::chrono::nanoseconds::max();
  for (int run = 0; run < 3; ++run) {
    // Each run needs its own hub: a reused one would already hold 48 terms and would not repeat
    // the same work.
    HubFixture f;
    const auto start = std::chrono::steady_clock::now();
    f.hub->merge_suggested_terms(terms);
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(f.hub->suggested_terms().size(), 48u);
  }
  return fastest;
}

// Four times the terms should cost about four times the time, so a factor of 5 leaves room, while
// quadratic growth would give about 16. If 10,000 terms take 2 ms, the limit for 40,000 is 11 ms.
TEST(MergeSuggestedTerms, TimeGrowsAtMostLinearlyWithTheTerms) {
  const auto ten_thousand = fastest_merge(distinct_terms(10000));
  const auto forty_thousand = fastest_merge(distinct_terms(40000));
  // A millisecond of slack keeps timer noise on tiny figures from failing the case.
  EXPECT_LT(forty_thousand, 5 * ten_thousand + 1ms)
      << "10,000 terms: " << ten_thousand.count() << " ns, 40,000: " << forty_thousand.count()
      << " ns";
}

// 40,000 duplicates come before the first new term, and each needs case folding, half of them
// trimming as well, to be recognised. The merge has to read past all of them; then 48 - 10 = 38
// places take new0 to new37.
TEST(MergeSuggestedTerms, ManyDuplicatesOfHeldTermsAreSkippedUpToTheFirstNewOnes) {
  HubFixture f;
  f.hub->merge_suggested_terms(distinct_terms(10, "Held"));
  std::vector<std::string> incoming;
  for (int round = 0; round < 4000; ++round) {
    for (int i = 0; i < 10; ++i)
      incoming.push_back((round % 2 ? " held" : "HELD") + std::to_string(i));
  }
  for (const std::string& term : distinct_terms(50, "new")) incoming.push_back(term);
  f.hub->merge_suggested_terms(incoming);
  const auto held = f.hub->suggested_terms();
  ASSERT_EQ(held.size(), 48u);
  EXPECT_EQ(held[9], "Held9");
  EXPECT_EQ(held[10], "new0");
  EXPECT_EQ(held[47], "new37");
}

// Merges from several threads at once give what the same merges one after another give: no
// term twice (ignoring ASCII case), never more than 48, each merge's terms in its order.
TEST(MergeSuggestedTerms, ConcurrentMergesKeepTheRules) {
  HubFixture f;
  std::vector<std::thread> threads;
  // The threads offer 20 shared words and 80 of their own, 100 distinct terms in all, so the list
  // ends at exactly 48 however the merges interleave.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < 20; ++i) {
        // Every thread suggests the same words in its own case.
        std::string word = "word" + std::to_string(i);
        // Odd threads write "Word0" where even ones write "word0", so a duplicate across the two
        // groups shows only when ASCII case is ignored.
        if (t % 2) word[0] = 'W';
        f.hub->merge_suggested_terms(
            std::vector<std::string>{word, "own" + std::to_string(t) + "_" + std::to_string(i)});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto held = f.hub->suggested_terms();
  EXPECT_EQ(held.size(), 48u);
  // Two held terms that differ only in ASCII case would collapse into one set entry and make the
  // sizes differ.
  std::set<std::string> lowered;
  for (const auto& term : held) lowered.insert(to_lower_ascii(term));
  EXPECT_EQ(lowered.size(), held.size());
}

TEST(BridgeHubApp, AttachReplacesAndAskingBeforeAttachStopsTheProcess) {
  // The threadsafe style runs the death statement in a re-executed test binary instead of a bare
  // fork, which matters in a program that also starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HubFixture f;
  // Has to come before attach_app(), since app() stops the process only while no handle is
  // attached.
  EXPECT_DEATH(f.hub->app(), "BridgeHub not initialized");

  auto first = std::make_shared<ApplicationHandle>(nullptr, AppServices{});
  auto second = std::make_shared<ApplicationHandle>(nullptr, AppServices{});
  f.hub->attach_app(first);
  EXPECT_EQ(f.hub->app(), first);
  f.hub->attach_app(second);
  EXPECT_EQ(f.hub->app(), second);
  // A count of 1 means only the local variable still owns the handle, so the hub kept no second
  // reference.
  EXPECT_EQ(first.use_count(), 1) << "the replaced handle is released";
}

// take_shutdown() hands the callback over and leaves the hub without one, so it is empty before
// set_shutdown() and again after the first take. Taking does not run it: fired reaches 1 only
// through the explicit stop().
TEST(BridgeHubServer, StopSignalIsTakenOnce) {
  HubFixture f;
  EXPECT_FALSE(f.hub->take_shutdown());
  int fired = 0;
  f.hub->set_shutdown([&] { ++fired; });
  f.hub->set_server_running(true);
  EXPECT_TRUE(f.hub->server_running());
  auto stop = f.hub->take_shutdown();
  ASSERT_TRUE(stop);
  stop();
  EXPECT_FALSE(f.hub->take_shutdown());
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace vo
