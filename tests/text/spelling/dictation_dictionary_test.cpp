// The dictation dictionary's owner over one-word dictionaries in a temporary folder: what it
// loads, on which thread, what a dictation is given meanwhile, and that a dictionary no longer
// configured is destroyed.

#include "text/spelling/dictation_dictionary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "support/one_word_dictionary.h"
#include "support/recording_dictionary_loader.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using test::eventually;

struct OwnerFixture {
  OwnerFixture() {
    for (const char* name : {"en_US", "fr_FR", "de_DE"}) {
      test::write_one_word_dictionary(folder.path(), name, std::string("w") + name);
    }
  }
  test::TempDir folder;
  std::shared_ptr<test::RecordingDictionaryLoader> loads =
      test::RecordingDictionaryLoader::of_folder(folder.path());
  std::unique_ptr<DictationDictionary> owner =
      std::make_unique<DictationDictionary>(loads->loader());
};

TEST(DictationDictionaryTest, TheConfiguredLanguageLoadsOnTheOwnersWorkerAndIsWaitedFor) {
  OwnerFixture f;
  f.owner->configure("DE");
  // Asked at once, while its load is under way or not even started: waited for.
  const auto german = f.owner->ready("de");
  ASSERT_NE(german, nullptr);
  EXPECT_TRUE(german->is_correct_word("wde_DE"));
  EXPECT_EQ(f.owner->ready("De"), german);
  // Another language is not loaded for the asking, here or anywhere.
  EXPECT_EQ(f.owner->ready("en"), nullptr);
  EXPECT_EQ(f.owner->ready(""), nullptr);
  const auto loads = f.loads->loads();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].language, "de");
  EXPECT_NE(loads[0].thread, std::this_thread::get_id());
}

TEST(DictationDictionaryTest, NeedingNoneHoldsNone) {
  OwnerFixture f;
  f.owner->configure("");
  EXPECT_EQ(f.owner->ready("en"), nullptr);
  EXPECT_EQ(f.loads->started(), 0u);
  f.owner->configure("en");
  f.owner->configure("");
  EXPECT_EQ(f.owner->ready("en"), nullptr);
  f.owner.reset();  // the worker has ended: whatever it loaded is counted
  EXPECT_TRUE(f.loads->released_all_but(nullptr));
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
  const auto french = f.owner->ready("fr");
  ASSERT_NE(french, nullptr);
  f.owner->configure("de");
  ASSERT_NE(f.owner->ready("de"), nullptr);
  EXPECT_TRUE(french->is_correct_word("wfr_FR"));
  EXPECT_EQ(f.owner->ready("fr"), nullptr);
}

// The language changes again while the worker loads: the load's result goes as well, and the
// newest language is the one loaded.
TEST(DictationDictionaryTest, AChangeDuringALoadIsFollowed) {
  OwnerFixture f;
  f.loads->hold();
  f.owner->configure("en");
  ASSERT_TRUE(eventually([&] { return f.loads->started() == 1; }));
  f.owner->configure("fr");
  // Not configured any more: not waited for.
  EXPECT_EQ(f.owner->ready("en"), nullptr);
  f.loads->release();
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

}  // namespace
}  // namespace vo
