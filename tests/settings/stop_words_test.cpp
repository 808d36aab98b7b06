/*
 * Checks the stop word table for repeats, empty words and characters outside a to z and the
 * apostrophe, then runs is_stop_word over spoken forms to pin how it trims and lowers a word
 * before the lookup.
 */
#include "settings/stop_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vo {
namespace {

TEST(StopWordsTest, TableHoldsDistinctLowerCaseWords) {
  std::set<std::string_view> distinct(STOP_WORDS.begin(), STOP_WORDS.end());
  // A set drops repeats, so equal sizes prove that no word is listed twice.
  EXPECT_EQ(distinct.size(), STOP_WORDS.size());
  for (std::string_view word : STOP_WORDS) {
    EXPECT_FALSE(word.empty());
    for (char c : word) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '\'') << word;
    EXPECT_TRUE(is_stop_word(word)) << word;
  }
  EXPECT_TRUE(distinct.contains("can't"));
  EXPECT_TRUE(distinct.contains("parts"));
}

struct StopWordCase {
  const char* word;
  bool stop;
};

// Blank input counts as a stop word. Quotes go only from the ends, so 'The' matches while i"s
// keeps its inner quote and does not.
TEST(StopWordsTest, TrimsQuotesAndLowersAsciiOnly) {
  const StopWordCase cases[] = {
      {"", true},
      {"   ", true},
      {"\t\n \u3000", true},  // Unicode white space
      {"'\"'", true},
      {"'The'", true},
      {"\"The\"", true},
      {"  \"the'  ", true},
      {"THE", true},
      {"CAN'T", true},
      {"Parts", true},
      {"Thee", false},
      {"don't", false},
      {"o\"clock", false},
      {"i\"s", false},
      {"' the '", false},   // the white space inside the quotes stays
      {"th\u0130", false},  // non-ASCII capitals are not lowered
      {"kubernetes", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_stop_word(c.word), c.stop) << '"' << c.word << '"';
  }
}

}  // namespace
}  // namespace vo
