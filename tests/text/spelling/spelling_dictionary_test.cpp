#include "text/spelling/spelling_dictionary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/one_word_dictionary.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

TEST(SpellingDictionaryTest, ChoosesTheLanguagesDictionary) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;  // dictionary names, each holding its own name as word
    std::string language;
    std::string loaded;  // empty: none
  };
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
    test::TempDir folder;
    for (const std::string& name : c.installed)
      test::write_one_word_dictionary(folder.path(), name, "w" + name);
    const auto dictionary = load_spelling_dictionary(c.language, folder.path());
    if (c.loaded.empty()) {
      EXPECT_EQ(dictionary, nullptr);
      continue;
    }
    ASSERT_NE(dictionary, nullptr);
    for (const std::string& name : c.installed) {
      EXPECT_EQ(dictionary->is_correct_word("w" + name), name == c.loaded) << name;
    }
  }
}

TEST(SpellingDictionaryTest, HalfADictionaryIsNone) {
  test::TempDir folder;
  std::ofstream(folder / "en_US.dic") << "1\ncolor\n";
  EXPECT_EQ(load_spelling_dictionary("en", folder.path()), nullptr);
}

// Hunspell compares bytes in the dictionary's own character set; the words asked about are UTF-8.
TEST(SpellingDictionaryTest, WordsAreConvertedToTheDictionarysCharacterSet) {
  struct Case {
    const char* set;
    std::string stored;  // the word in the set's bytes
    std::string word;    // the same word in UTF-8
    std::string not_in_set;
  };
  const std::vector<Case> cases = {
      {"ISO8859-1",
       "Stra\xDF"
       "e",
       "Straße", "Straßeł"},
      {"ISO8859-15", "\xBDuvre", "œuvre", "œuvre€ł"},
      {"KOI8-R", "\xCD\xC9\xD2", "мир", "мирé"},
      {"microsoft-cp1251", "\xEC\xE8\xF0", "мир", "мирé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    test::TempDir folder;
    std::ofstream(folder.path() / "xx.aff") << "SET " << c.set << "\n";
    std::ofstream(folder.path() / "xx.dic") << "2\n" << c.stored << "\nplain\n";
    const auto dictionary = load_spelling_dictionary("xx", folder.path());
    ASSERT_NE(dictionary, nullptr);
    EXPECT_TRUE(dictionary->is_correct_word(c.word));
    EXPECT_TRUE(dictionary->is_correct_word("plain"));
    EXPECT_FALSE(dictionary->is_correct_word(c.stored));  // its bytes are not UTF-8
    EXPECT_FALSE(dictionary->is_correct_word(c.not_in_set));
    // Invisible characters the set has no byte for are not dropped on the way: the word with a
    // zero-width space inside, or a lone direction mark (the empty word to Hunspell).
    EXPECT_FALSE(dictionary->is_correct_word("pla\u200Bin"));
    EXPECT_FALSE(dictionary->is_correct_word("\u202C"));
    EXPECT_FALSE(dictionary->is_correct_word("plain\xff"));
    EXPECT_FALSE(dictionary->is_correct_word(std::string("plain\0x", 7)));
  }
}

// Hunspell's own limit on a word's length is in bytes and differs between 8-bit sets and UTF-8:
// the same dictionary answers alike in either.
TEST(SpellingDictionaryTest, ALongWordIsJudgedAlikeInEverySet) {
  const std::string longest(99, 'a');
  for (const char* set : {"ISO8859-1", "UTF-8"}) {
    SCOPED_TRACE(set);
    test::TempDir folder;
    std::ofstream(folder.path() / "xx.aff") << "SET " << set << "\n";
    std::ofstream(folder.path() / "xx.dic") << "1\n" << longest << "\n";
    const auto dictionary = load_spelling_dictionary("xx", folder.path());
    ASSERT_NE(dictionary, nullptr);
    EXPECT_TRUE(dictionary->is_correct_word(longest));
    EXPECT_TRUE(dictionary->is_correct_word(std::string(99, '1')));  // a number
    // 100 characters: one past the 8-bit limit, though UTF-8's would still take it.
    EXPECT_FALSE(dictionary->is_correct_word(std::string(99, '1') + "-"));
    EXPECT_FALSE(dictionary->is_correct_word(std::string(100, '1')));
  }
}

TEST(SpellingDictionaryTest, ASetThatCannotBeConvertedIsNoDictionary) {
  test::TempDir folder;
  std::ofstream(folder.path() / "xx.aff") << "SET X-NO-SUCH-SET\n";
  std::ofstream(folder.path() / "xx.dic") << "1\nplain\n";
  EXPECT_EQ(load_spelling_dictionary("xx", folder.path()), nullptr);
}

// Every offered dictation language that Debian has a dictionary for (scripts/packages.txt
// installs them): an everyday word with letters beyond ASCII is known, a made-up one is not.
TEST(SpellingDictionaryTest, TheOfferedLanguagesHaveTheirDictionaries) {
  const std::vector<std::pair<std::string, std::string>> words = {
      {"en", "team"}, {"fr", "école"}, {"es", "mañana"}, {"pt", "amanhã"}, {"de", "Straße"},
  };
  for (const auto& [language, word] : words) {
    SCOPED_TRACE(language);
    const auto dictionary = load_installed_spelling_dictionary(language);
    ASSERT_NE(dictionary, nullptr) << "scripts/packages.txt installs it";
    EXPECT_TRUE(dictionary->is_correct_word(word)) << word;
    EXPECT_FALSE(dictionary->is_correct_word("zqxvuwk"));
  }
}

TEST(SpellingDictionaryTest, InstalledEnglishKnowsEverydayWordsInTheirCase) {
  const auto dictionary = load_installed_spelling_dictionary("en");
  ASSERT_NE(dictionary, nullptr) << "the hunspell-en-us package is not installed";
  for (const char* word : {"team", "Team", "emails", "zoo", "Mondays", "don't", "e-mail"}) {
    EXPECT_TRUE(dictionary->is_correct_word(word)) << word;
  }
  for (const char* word : {"kubernetis", "supabse", "monday", "zune"}) {
    EXPECT_FALSE(dictionary->is_correct_word(word)) << word;
  }
  EXPECT_EQ(load_installed_spelling_dictionary("zz"), nullptr);
}

}  // namespace
}  // namespace vo
