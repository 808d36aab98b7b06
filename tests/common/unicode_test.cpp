/*
 * Checks the UTF-8 helpers first, then the character properties, casing, trimming and splitting.
 * Broken input is part of the contract: it is still counted and decoded, and the lossy repair must
 * turn it into valid text. The casing tests keep two families apart, one that changes A to Z alone
 * and one that follows full Unicode rules.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace vo {
namespace {

TEST(Utf8Test, DecodesCharactersAndCountsThemApartFromBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t chars;
    bool valid;
  };
  // Every byte that cannot be decoded counts as one character, even inside a cut sequence: "a", E2
  // and 82 make 3, and the four bytes above the maximum make 4.
  const std::vector<Case> cases = {
      {"ascii", "abc", 3, true},
      {"two_byte", "Maße", 4, true},
      {"three_byte", "\xE2\x82\xAC", 1, true},
      {"four_byte", "\xF0\x9F\x98\x80", 1, true},
      {"lone_continuation", "a\x80z", 3, false},
      {"truncated_sequence", "a\xE2\x82", 3, false},
      {"overlong_slash", "\xC0\xAF", 2, false},
      {"surrogate", "\xED\xA0\x80", 3, false},
      {"above_max", "\xF4\x90\x80\x80", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_char_count(c.text), c.chars);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8_lossy(c.text)));
    EXPECT_EQ(decode_utf8(c.text).size(), c.chars);
  }
}

TEST(Utf8Test, EncodesBackAndCutsOnlyAtCharacterEdges) {
  const std::string text = "Maße \xF0\x9F\x98\x80!";
  EXPECT_EQ(encode_utf8(decode_utf8(text)), text);
  // The limit counts characters, not bytes: "Maß" is three characters in four bytes, as ß takes
  // two. A limit past the end gives the whole text.
  EXPECT_EQ(utf8_prefix_chars(text, 3), "Maß");
  EXPECT_EQ(utf8_prefix_chars(text, 6), "Maße \xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_prefix_chars(text, 99), text);
  // The stray byte becomes U+FFFD, three bytes long, so repaired text can be longer than its
  // source.
  EXPECT_EQ(to_valid_utf8_lossy("a\xFFz"), "a\xEF\xBF\xBDz");
}

TEST(UnicodeTest, CharacterProperties) {
  EXPECT_TRUE(is_white_space(U'\n'));
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));  // zero-width space is not White_Space
  EXPECT_TRUE(is_alphabetic(U'é'));
  EXPECT_TRUE(is_alphabetic(U'\u0628'));  // Arabic beh
  EXPECT_FALSE(is_alphabetic(U'7'));
  EXPECT_TRUE(is_alphanumeric(U'7'));
  EXPECT_TRUE(is_alphanumeric(U'\u0663'));  // Arabic-Indic three
  EXPECT_FALSE(is_alphanumeric(U'-'));
  EXPECT_TRUE(is_uppercase(U'Ä'));
  EXPECT_FALSE(is_uppercase(U'ß'));
}

TEST(UnicodeTest, AsciiAndFullLowerCasingDiffer) {
  struct Case {
    const char* name;
    std::string text;
    std::string ascii;
    std::string full;
  };
  // The ASCII form leaves bytes outside A to Z alone, so Ä stays. The full form can lengthen a
  // text, İ growing from two bytes to three, and depends on position: the last Σ of a word becomes
  // ς, not σ.
  const std::vector<Case> cases = {
      {"plain", "GitHub", "github", "github"},
      {"umlaut", "ÄRGER", "Ärger", "ärger"},
      {"dotted_capital_i", "\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},  // İ → i + combining dot
      {"final_sigma", "ΟΔΟΣ", "ΟΔΟΣ", "οδος"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_lower_ascii(c.text), c.ascii);
    EXPECT_EQ(to_lower_full(c.text), c.full);
  }
  EXPECT_TRUE(equals_ignore_ascii_case("GITHUB", "github"));
  EXPECT_FALSE(equals_ignore_ascii_case("Ä", "ä"));
  EXPECT_TRUE(starts_with_ignore_ascii_case("HTTPS://example.com", "https://"));
  EXPECT_TRUE(starts_with_ignore_ascii_case("https://example.com", "HTTPS://"));
  EXPECT_FALSE(starts_with_ignore_ascii_case("http://example.com", "https://"));
  // A text shorter than the prefix must answer false.
  EXPECT_FALSE(starts_with_ignore_ascii_case("http", "http://"));
  EXPECT_FALSE(starts_with_ignore_ascii_case("ÄRGER", "är"));
}

TEST(UnicodeTest, TrimsAndSplitsAtWhiteSpace) {
  EXPECT_EQ(trim_white_space("\u00A0\t a b \n\u3000"), "a b");
  EXPECT_EQ(trim_start_white_space("  a "), "a ");
  EXPECT_EQ(trim_end_white_space("  a "), "  a");
  EXPECT_EQ(trim_white_space(" \n "), "");
  // A run of white space counts as one break and the end adds no empty piece.
  EXPECT_EQ(split_white_space(" one\u00A0two\n\nthree "),
            (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_TRUE(split_white_space(" \t").empty());
}

}  // namespace
}  // namespace vo
