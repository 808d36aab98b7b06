/*
 * Runs patterns through compilation, replacement and search, and compares the whole resulting
 * text, so a match that is missing, misplaced or one byte off shows as a different string. Most
 * tests get their pattern from one helper that compiles it and hands it over by move. The subjects
 * are UTF-8, and the cases settle what counts as a letter, a space or one character when text goes
 * beyond ASCII or is malformed.
 */
#include "text/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vo {
namespace {

Regex compiled(std::string_view pattern) {
  Result<Regex> regex = Regex::compile(pattern);
  EXPECT_TRUE(regex.has_value()) << (regex ? "" : regex.error());
  return std::move(*regex);
}

TEST(RegexTest, UnicodeWordBoundariesWhiteSpaceAndSimpleCaseFolding) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string subject;
    std::string expected;
  };
  // Where subject and expected text are equal, nothing may match. In "un café" the é is a word
  // character, so no boundary follows "caf"; "Maße" stays because ß is not expanded to "ss".
  const std::vector<Case> cases = {
      {"accented_letter_is_word_char", R"((?i)\bcaf\b)", "un café", "un café"},
      {"whole_accented_word", R"((?i)\bcafé\b)", "Café, CAFÉ! cafés", "X, X! cafés"},
      {"nbsp_is_space", R"(a\sb)", "a\u00A0b", "X"},
      {"no_full_folding", R"((?i)\bmasse\b)", "Maße Masse", "Maße X"},
      {"kelvin_sign_folds_to_k", R"((?i)\bok\b)", "o\u212A", "X"},
      {"dollar_is_end_of_text_only", R"(end$)", "end\n", "end\n"},
      {"dollar_at_end", R"(end$)", "the end", "the X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compiled(c.pattern).replace_all(c.subject, "X"), c.expected);
  }
}

TEST(RegexTest, ReplacementIsLiteral) {
  const Regex regex = compiled(R"((\w+))");
  // The pattern has a group that $1 could refer to, yet both words must turn into the replacement
  // exactly as written.
  EXPECT_EQ(regex.replace_all("ab cd", "$1\\0${1}"), "$1\\0${1} $1\\0${1}");
}

TEST(RegexTest, EscapedTextMatchesItself) {
  const std::string text = R"(a.b*c+d?(e)[f]{g}|h^i$j\k#l)";
  const Regex regex = compiled(escape_regex(text));
  // The angle brackets must survive, which shows that the match covers the escaped text and
  // nothing around it.
  EXPECT_EQ(regex.replace_all("<" + text + ">", "X"), "<X>");
  EXPECT_EQ(regex.replace_all("aXb*c", "X"), "aXb*c");
}

TEST(RegexTest, EmptyMatchesAdvanceByOneCharacter) {
  // The empty matches lie before a, before é and at the end. Advancing by bytes would put a dash
  // inside the two-byte é.
  EXPECT_EQ(compiled("x*").replace_all("aé", "-"), "-a-é-");
}

TEST(RegexTest, MalformedSubjectIsMatchedAsReplacementCharacters) {
  const Regex regex = compiled(R"(\bb\b)");
  EXPECT_EQ(regex.replace_all("a\xFF b", "c"), "a\xEF\xBF\xBD c");
  // Nothing matches here, yet the bad byte still comes back as the three bytes of U+FFFD.
  EXPECT_EQ(regex.replace_all("a\xFF", "c"), "a\xEF\xBF\xBD");
  EXPECT_TRUE(regex.is_match("\xC3 b"));
}

TEST(RegexTest, InvalidPatternIsAnError) {
  const Result<Regex> regex = Regex::compile("(unclosed");
  ASSERT_FALSE(regex.has_value());
  EXPECT_NE(regex.error().find("offset"), std::string::npos);
}

TEST(RegexTest, OneCompiledPatternServesManyThreads) {
  const Regex regex = compiled(R"((?i)\bum+\b)");
  const std::string subject = "um a UMM b umbrella um";
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the increments do not race; the counts are read only
  // after the joins.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // "um" and "UMM" go, but "umbrella" stays because no word boundary follows its "um".
        if (regex.replace_all(subject, "") != " a  b umbrella ") ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : failures) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace vo
