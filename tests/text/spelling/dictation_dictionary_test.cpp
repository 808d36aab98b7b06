// The dictation dictionary's owner over one-word dictionaries in a temporary folder: what it
// loads, on which thread, what a dictation is given meanwhile, what a take's claim keeps, and that
// a dictionary nothing needs any more is destroyed; over the installed Portuguese dictionary, that
// its memory goes back to the system.

#include "text/spelling/dictation_dictionary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "support/one_word_dictionary.h"
#include "support/process_memory.h"
#include "support/recording_dictionary_loader.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using test::eventually;

using namespace std::chrono_literals;

struct OwnerFixture {
  explicit OwnerFixture(std::chrono::milliseconds ready_wait = kDictionaryReadyWait)
      : owner(std::make_unique<DictationDictionary>(loads->loader(), ready_wait)) {
    for (const char* name : {"en_US", "fr_FR", "de_DE"}) {
      test::write_one_word_dictionary(folder.path(), name, std::string("w") + name);
    }
  }
  test::TempDir folder;
  std::shared_ptr<test::RecordingDictionaryLoader> loads =
      test::RecordingDictionaryLoader::of_folder(folder.path());
  std::unique_ptr<DictationDictionary> owner;

  std::vector<std::string> languages_loaded() const {
    std::vector<std::string> languages;
    for (const auto& load : loads->loads()) languages.push_back(load.language);
    return languages;
  }
};

TEST(DictationDictionaryTest, TheConfiguredLanguageLoadsOnTheOwnersWorkerAndIsWaitedFor) {
  OwnerFixture f;
  f.owner->configure("DE");
  // Asked at once, while its load is under way or not even started: waited for.
  const auto german = f.owner->ready("de");
  ASSERT_NE(german, nullptr);
  EXPECT_TRUE(german->is_correct_word("wde_DE"));
  EXPECT_EQ(f.owner->ready("De"), german);
  // Another language is not loaded for the asking, here or anywhere: once the worker has caught
  // up with the next language configured, it has loaded nothing else.
  (void)f.owner->ready("en");
  (void)f.owner->ready("");
  f.owner->configure("fr");
  ASSERT_NE(f.owner->ready("fr"), nullptr);
  EXPECT_EQ(f.languages_loaded(), (std::vector<std::string>{"de", "fr"}));
  for (const auto& load : f.loads->loads()) EXPECT_NE(load.thread, std::this_thread::get_id());
}

TEST(DictationDictionaryTest, NeedingNoneHoldsNone) {
  OwnerFixture f;
  f.owner->configure("");
  (void)f.owner->ready("en");
  EXPECT_EQ(f.loads->started(), 0u);
  f.owner->configure("en");
  f.owner->configure("");
  f.owner.reset();  // the worker has ended: whatever it loaded is counted
  EXPECT_TRUE(f.loads->released_all_but(nullptr));
  // At most the language configured for a moment, which the worker may have begun to load.
  const auto loaded = f.languages_loaded();
  EXPECT_TRUE(loaded.empty() || loaded == std::vector<std::string>{"en"});
}

// One dictionary at most: switching languages destroys the one before, as does needing none.
TEST(DictationDictionaryTest, ADictionaryNoLongerConfiguredIsReleased) {
  OwnerFixture f;
  std::shared_ptr<const SpellingDictionary> current;
  const std::vector<std::pair<std::string, std::string>> switches = {
      {"en", "wen_US"}, {"fr", "wfr_FR"}, {"de", "wde_DE"}, {"en", "wen_US"}};
  for (const auto& [language, word] : switches) {
    SCOPED_TRACE(language);
    current.reset();  // the dictation that used it is done
    f.owner->configure(language);
    current = f.owner->ready(language);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->is_correct_word(word));
    EXPECT_TRUE(f.loads->released_all_but(current));
  }
  current.reset();
  f.owner->configure("");
  ASSERT_TRUE(eventually([&] { return f.loads->released_all_but(nullptr); }));
  EXPECT_EQ(f.loads->loads().size(), 4u);
}

// A dictation that still uses the dictionary of the language before keeps it until it is done.
TEST(DictationDictionaryTest, ADictationKeepsTheDictionaryItWasGiven) {
  OwnerFixture f;
  f.owner->configure("fr");
  auto french = f.owner->ready("fr");
  ASSERT_NE(french, nullptr);
  f.owner->configure("de");
  const auto german = f.owner->ready("de");
  ASSERT_NE(german, nullptr);
  EXPECT_TRUE(french->is_correct_word("wfr_FR"));
  // The owner let it go: it goes once the dictation is done with it.
  french.reset();
  EXPECT_TRUE(f.loads->released_all_but(german));
}

// The language changes again while the worker loads: the load's result goes as well, and the
// newest language is the one loaded.
TEST(DictationDictionaryTest, AChangeDuringALoadIsFollowed) {
  // A ready wait far longer than any wait below: a caller that waits for it shows as stuck.
  OwnerFixture f(1h);
  f.loads->hold();
  f.owner->configure("en");
  ASSERT_TRUE(eventually([&] { return f.loads->started() == 1; }));

  // A dictation asks for English while it loads, and waits; the change to French ends its wait,
  // with the load of English still under way.
  std::atomic<bool> answered{false};
  std::shared_ptr<const SpellingDictionary> given;
  std::thread asking([&] {
    given = f.owner->ready("en");
    answered = true;
  });
  ASSERT_TRUE(eventually([&] { return f.owner->waiting() == 1; }));
  f.owner->configure("fr");
  EXPECT_TRUE(eventually([&] { return answered.load(); }))
      << "a dictation waits for a language nothing needs any more";
  EXPECT_EQ(f.loads->loads().size(), 0u) << "the load of English is held until now";
  f.loads->release();
  asking.join();
  EXPECT_EQ(given, nullptr);

  const auto french = f.owner->ready("fr");
  ASSERT_NE(french, nullptr);
  EXPECT_TRUE(french->is_correct_word("wfr_FR"));
  EXPECT_TRUE(f.loads->released_all_but(french));
  const auto loads = f.loads->loads();
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].language, "en");
  EXPECT_EQ(loads[1].language, "fr");
}

TEST(DictationDictionaryTest, ALanguageWithoutADictionaryHasNone) {
  OwnerFixture f;
  f.owner->configure("yo");
  EXPECT_EQ(f.owner->ready("yo"), nullptr);
  ASSERT_TRUE(eventually([&] { return f.loads->loads().size() == 1; }));
  // Once looked for, it is not looked for again at each dictation.
  EXPECT_EQ(f.owner->ready("yo"), nullptr);
  EXPECT_EQ(f.loads->loads().size(), 1u);
}

// A take claims the dictionary of its language; a switch of the settings meanwhile loads the new
// one beside it and keeps the claimed one for the take until the claim ends, then lets it go.
TEST(DictationDictionaryTest, AClaimKeepsItsLanguageThroughASwitch) {
  struct Row {
    const char* claimed;
    const char* switched_to;  // empty: the settings need no dictionary any more
  };
  const Row rows[] = {{"en", "fr"}, {"FR", "de"}, {"de", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.claimed);
    OwnerFixture f;
    const bool switches_to_one = *row.switched_to != '\0';
    f.owner->configure(row.claimed);
    std::weak_ptr<const SpellingDictionary> claimed = f.owner->ready(row.claimed);
    ASSERT_FALSE(claimed.expired());
    std::shared_ptr<const SpellingDictionary> next;
    {
      const DictationDictionary::Claim claim = f.owner->claim(row.claimed);
      f.owner->configure(row.switched_to);
      if (switches_to_one) {
        next = f.owner->ready(row.switched_to);
        ASSERT_NE(next, nullptr);
      }
      const auto given = f.owner->ready(row.claimed);
      ASSERT_NE(given, nullptr);
      EXPECT_EQ(given, claimed.lock()) << "the take's dictionary, not loaded again";
      EXPECT_EQ(f.loads->loads().size(), switches_to_one ? 2u : 1u);
    }
    // The claim ended and no dictation holds the dictionary: it goes, and only the configured one
    // stays.
    EXPECT_TRUE(eventually([&] { return claimed.expired(); }));
    EXPECT_TRUE(f.loads->released_all_but(next));
  }
}

// A claim of a language not loaded has it loaded on the worker, and waited for; the dictionary
// stays while any claim on it lasts.
TEST(DictationDictionaryTest, EveryClaimOnALanguageHoldsIt) {
  OwnerFixture f;
  f.owner->configure("en");
  auto first = std::make_unique<DictationDictionary::Claim>(f.owner->claim("fr"));
  auto second = std::make_unique<DictationDictionary::Claim>(f.owner->claim("fr"));
  std::weak_ptr<const SpellingDictionary> french = f.owner->ready("fr");
  ASSERT_FALSE(french.expired());
  EXPECT_TRUE(french.lock()->is_correct_word("wfr_FR"));
  EXPECT_TRUE(f.loads->languages_loaded_on(std::this_thread::get_id()).empty());

  first.reset();
  const auto english = f.owner->ready("en");
  ASSERT_NE(english, nullptr);
  EXPECT_FALSE(french.expired()) << "released while a claim on it lasts";
  EXPECT_EQ(f.owner->ready("fr"), french.lock());
  second.reset();
  EXPECT_TRUE(eventually([&] { return french.expired(); }));
  EXPECT_TRUE(f.loads->released_all_but(english));
  // A claim of no language holds nothing, and a moved claim ends once.
  DictationDictionary::Claim none = f.owner->claim("");
  DictationDictionary::Claim german = f.owner->claim("de");
  DictationDictionary::Claim moved = std::move(german);
  ASSERT_NE(f.owner->ready("de"), nullptr);
  moved = std::move(none);
  EXPECT_TRUE(eventually([&] { return f.loads->released_all_but(english); }));
}

// The dictionary's pages go back to the system once it is released, although the allocator
// keeps them by itself when a block made after the dictionary still lives beside it (in the
// program, the other threads' blocks). The resident memory of this process is the kernel's
// count. The sanitizers bring allocators of their own, which this does not concern.
TEST(DictationDictionaryTest, AReleasedDictionaryGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps memory by rules of its own";
#else
  std::unique_ptr<char[]> after_it;
  DictationDictionary owner([&](std::string_view language) {
    auto dictionary = load_installed_spelling_dictionary(language);
    after_it = std::make_unique<char[]>(64);
    return dictionary;
  });
  const auto resident = [] { return test::memory_megabytes(getpid(), "Rss"); };
  const double before = resident();
  owner.configure("pt");
  std::weak_ptr<const SpellingDictionary> portuguese = owner.ready("pt");
  ASSERT_FALSE(portuguese.expired()) << "the Portuguese dictionary is not installed";
  const double loaded = resident();
  ASSERT_GT(loaded - before, 20.0) << "the dictionary takes tens of megabytes";

  owner.configure("");
  ASSERT_TRUE(eventually([&] { return portuguese.expired(); }));
  EXPECT_TRUE(eventually([&] { return resident() - before < 8.0; }, 10s))
      << "resident " << resident() - before << " MB above the start, " << loaded - before
      << " MB with the dictionary";
#endif
}

}  // namespace
}  // namespace vo
