/*
 * Runs the cleanup passes (filler removal, spoken symbols and phrase fixes) on short texts and
 * compares the whole output string, so a stray space or a wrong capital fails a case too. Most
 * cases are rows of a table that one shared loop sends through a pass given as a function pointer.
 * Filler removal by language has a loop of its own, since it takes a second argument. Each pass is
 * called alone, so no case here covers the result of chaining them.
 */
#include "text/cleanup/cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// `pass` takes exactly one argument, so remove_fillers needs a real one-argument overload to be
// passed here: a default argument on the two-argument form would not convert to this pointer type.
void expect_each(const std::vector<Case>& cases, std::string (*pass)(std::string_view)) {
  for (const Case& c : cases) {
    // The name goes into every failure message of the row, and EXPECT lets the later rows run
    // after a failing one.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pass(c.input), c.expected);
  }
}

// The rows pin how the steps combine. In "done, you know?!, " the phrase goes together with the
// comma before it and the punctuation after it, and the remaining "done" gets its capital. Without
// that comma the phrase stays and just the space at the end is trimmed. The capital goes to the
// first letter if it is ASCII: "2 apples" becomes "2 Apples", but "émile" stays.
TEST(RemoveFillersTest, Table) {
  expect_each(
      {
          {"fillers_and_capital", "Um, so I think uh we should go.", "So I think we should go."},
          {"trailing_you_know", "It works, you know.", "It works"},
          {"trailing_you_know_with_run", "done, you know?!, ", "Done"},
          {"you_know_after_a_period", "It was great. You know.", "It was great"},
          {"you_know_after_a_filler_and_comma", "It was great, um, you know.", "It was great"},
          // Not set off by a comma or period, "you know" is part of the sentence.
          {"you_know_asked", "Do you know?", "Do you know?"},
          {"you_know_as_object", "I told them what you know.", "I told them what you know."},
          {"you_know_without_comma_before_run", "done you know?!, ", "Done you know?!,"},
          {"you_know_alone", "you know", "You know"},
          {"you_know_not_at_end", "You know what I mean", "You know what I mean"},
          {"period_after_filler", "I said hmm.", "I said"},
          {"repeated_letters", "Ummm HUH okay", "Okay"},
          {"word_boundaries", "umbrella drum ahead", "Umbrella drum ahead"},
          {"too_short_to_be_fillers", "hm er", "Hm er"},
          {"letter_before_filler_is_a_word_char", "éum is fine", "éum is fine"},
          {"digits_before_first_letter", "2 apples", "2 Apples"},
          {"non_ascii_first_letter_kept", "émile came", "émile came"},
          {"ascii_capital_kept", "Already", "Already"},
          {"two_spaces_become_one", "a  b", "A b"},
          {"single_tab_stays", "a\tb", "A\tb"},
          {"line_feeds_kept", "a\n\nb", "A\n\nb"},
          {"space_before_period_everywhere", "open .env", "Open.env"},
          {"space_before_comma_everywhere", "a , b", "A, b"},
          {"empty", "", ""},
          {"only_fillers", "um uh", ""},
          {"unicode_white_space_trimmed", "\u00A0 hello \u3000", "Hello"},
          {"caseless_is_simple_folding", "UM, Maße", "Maße"},
      },
      remove_fillers);
}

// A form of the filler pattern that is an ordinary word of the dictation language stays in its
// texts; in the other offered languages, English among them, the pattern cleans as before.
TEST(RemoveFillersTest, KeepsTheFillerFormsThatAreWordsOfTheLanguage) {
  // `language` is a code that may carry a region and be in any case: "PT-br" must behave as "pt".
  struct LanguageCase {
    const char* name;
    std::string language;
    std::string input;
    std::string expected;
  };
  // The exception covers the exact form and not its longer variants: in German "um" stays, while
  // "umm" and "uh" go, so "umm, wir sind uh fertig" gives "Wir sind fertig". The Yoruba and Igbo
  // results start in lower case because their first letter is not ASCII.
  const std::vector<LanguageCase> cases = {
      {"german_preposition", "de", "das treffen beginnt um neun uhr und endet um zehn",
       "Das treffen beginnt um neun uhr und endet um zehn"},
      {"german_any_case", "de", "Um neun Uhr, UM zehn", "Um neun Uhr, UM zehn"},
      {"german_fillers_still_go", "de", "umm, wir sind uh fertig", "Wir sind fertig"},
      {"portuguese_article", "pt", "eu comprei um carro e um livro",
       "Eu comprei um carro e um livro"},
      {"portuguese_region_and_case", "PT-br", "Um carro, hmm, e ummm um livro",
       "Um carro, e um livro"},
      {"english_filler", "en", "um, I think uh it works", "I think it works"},
      {"english_region", "en-GB", "Um, I think", "I think"},
      {"french", "fr", "um, je pense que ah oui", "Je pense que oui"},
      {"spanish", "es", "um, creo que uh sí", "Creo que sí"},
      {"yoruba", "yo", "um ó dára", "ó dára"},
      {"igbo", "ig", "uh ọ dị mma um", "ọ dị mma"},
      {"hausa", "ha", "um, na gode", "Na gode"},
      {"no_language", "", "um, I think", "I think"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_fillers(c.input, c.language), c.expected);
  }
  // The overload without a language must agree with the empty language of the last row.
  EXPECT_EQ(remove_fillers("um, I think"), "I think");
}

// A symbol replaces its words in place and leaves the spaces around them, hence "a \n b" for "a
// new line b". Matches are whole words, or "semicolon colon" would not give "; :", and the words
// of a phrase must be one plain space apart.
TEST(ReplaceSpokenSymbolsTest, Table) {
  expect_each(
      {
          {"parens_keep_spaces", "open paren x close paren", "( x )"},
          {"between_words", "a open paren b", "a ( b"},
          {"parenthesis", "open parenthesis close parenthesis", "( )"},
          {"braces_and_brackets", "open curly brace close curly brace open bracket close bracket",
           "{ } [ ]"},
          {"plural_not_replaced", "semicolons and arrows", "semicolons and arrows"},
          {"any_case", "Semicolon", ";"},
          {"colon_not_inside_semicolon", "semicolon colon", "; :"},
          {"new_line", "a new line b", "a \n b"},
          {"line_break", "x line break y", "x \n y"},
          {"arrow_equals_backtick", "arrow equals sign backtick", "=> = `"},
          {"two_spaces_between_words_not_matched", "open  paren", "open  paren"},
          {"line_feed_between_words_not_matched", "new\nline", "new\nline"},
      },
      replace_spoken_symbols);
}

// The replacement is inserted as the table writes it, whatever the case of the match: "GET PAGE"
// gives "this page". A text may hold several matches, as in "get is fine, get was too".
TEST(ApplyPhraseFixesTest, Table) {
  expect_each(
      {
          {"we_cannot", "we cannot go", "we can't go"},
          {"row_9_before_row_18", "Wondering if get works", "Wondering if this works"},
          {"table_case_inserted", "GET PAGE", "this page"},
          {"cannot_you", "Cannot you", "can't you"},
          {"i_cannot", "so i cannot", "so I can't"},
          {"cannot_i", "why cannot I", "why can't I"},
          {"get_is", "get is fine, get was too", "this is fine, this was too"},
          {"word_boundary", "forget page", "forget page"},
          {"two_spaces_not_matched", "we  cannot", "we  cannot"},
          {"untouched", "nothing to fix", "nothing to fix"},
      },
      apply_phrase_fixes);
}

TEST(CleanupPassesTest, MalformedUtf8ComesBackWellFormed) {
  // C3 opens a two-byte sequence, but a space follows, so that single byte becomes U+FFFD (EF BF
  // BD) and the space survives.
  EXPECT_EQ(remove_fillers("um caf\xC3 ok"), "Caf\xEF\xBF\xBD ok");
  // FF occurs nowhere in UTF-8. No phrase matches here, so the repair must not depend on a
  // replacement being made.
  EXPECT_EQ(apply_phrase_fixes("x\xFF"), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vo
