/*
 * Checks which dictionary is picked for a language code, first among small dictionaries written to
 * a temporary folder, then among those installed on the system. A null result stands for no
 * dictionary. The choice is observed from outside, by asking the loaded dictionary about words
 * that only one candidate holds.
 */
#include "text/spelling_dictionary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vo {
namespace {

// A one-word dictionary named `name` in `folder`: which one was loaded shows in its word.
void write_dictionary(const std::filesystem::path& folder, const std::string& name,
                      const std::string& word) {
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // on disk before a caller loads them.
  std::ofstream(folder / (name + ".aff")) << "SET UTF-8\n";
  std::ofstream(folder / (name + ".dic")) << "1\n" << word << "\n";
}

TEST(SpellingDictionaryTest, ChoosesTheLanguagesDictionary) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;  // dictionary names, each holding its own name as word
    std::string language;
    std::string loaded;  // empty: none
  };
  // "en" takes en_US even though en_AU sorts before it; without en_US the first name in order
  // wins, so en_AU is taken although en_GB was written first. A code has to match whole: "en" does
  // not find eng_XX.
  const std::vector<Case> cases = {
      {"main_region_first", {"en_AU", "en_GB", "en_US"}, "en", "en_US"},
      {"own_country", {"de_AT", "de_DE"}, "de", "de_DE"},
      {"portuguese_of_brazil", {"pt_PT", "pt_BR"}, "pt", "pt_BR"},
      {"first_region_by_name", {"en_GB", "en_AU"}, "en", "en_AU"},
      {"bare_code", {"eo"}, "eo", "eo"},
      {"code_in_capitals", {"fr_FR"}, "FR", "fr_FR"},
      {"no_dictionary_of_the_language", {"de_DE"}, "en", ""},
      {"not_a_prefix_of_another_code", {"eng_XX"}, "en", ""},
      {"code_that_is_a_path", {"en_US"}, "../en_US", ""},
      {"empty_code", {"en_US"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the dictionaries of one row from being candidates in the
    // next.
    test::TempDir folder;
    for (const std::string& name : c.installed) write_dictionary(folder.path(), name, "w" + name);
    const auto dictionary = load_spelling_dictionary(c.language, folder.path());
    if (c.loaded.empty()) {
      EXPECT_EQ(dictionary, nullptr);
      continue;
    }
    ASSERT_NE(dictionary, nullptr);
    for (const std::string& name : c.installed) {
      // Exactly the expected dictionary's word may be known; the words of the other installed ones
      // must be refused.
      EXPECT_EQ(dictionary->is_correct_word("w" + name), name == c.loaded) << name;
    }
  }
}

TEST(SpellingDictionaryTest, HalfADictionaryIsNone) {
  test::TempDir folder;
  // Only the word list is written, without its .aff file, so loading must give null.
  std::ofstream(folder / "en_US.dic") << "1\ncolor\n";
  EXPECT_EQ(load_spelling_dictionary("en", folder.path()), nullptr);
}

TEST(SpellingDictionaryTest, InstalledEnglishKnowsEverydayWordsInTheirCase) {
  const auto dictionary = installed_spelling_dictionary("en");
  ASSERT_NE(dictionary, nullptr) << "the hunspell-en-us package is not installed";
  EXPECT_EQ(installed_spelling_dictionary("en"), dictionary);  // loaded once
  for (const char* word : {"team", "Team", "emails", "zoo", "Mondays", "don't", "e-mail"}) {
    EXPECT_TRUE(dictionary->is_correct_word(word)) << word;
  }
  // Case matters in one direction: "Team" is accepted beside "team", but "monday" is refused while
  // "Mondays" is known.
  for (const char* word : {"kubernetis", "supabse", "monday", "zune"}) {
    EXPECT_FALSE(dictionary->is_correct_word(word)) << word;
  }
  EXPECT_EQ(installed_spelling_dictionary("zz"), nullptr);
}

}  // namespace
}  // namespace vo
