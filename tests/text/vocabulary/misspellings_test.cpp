/*
 * Checks the wrong spellings derived for a vocabulary term, which come from three sources: a
 * built-in table, generated forms such as swapped endings and split capitals, and the user's own
 * entries. The results are compared as whole vectors, so order and duplicates count as well as
 * content. Further tests settle which source wins when several give the same text, and which words
 * count as common.
 */
#include "text/vocabulary/misspellings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

using Texts = std::vector<std::string>;

TEST(SuggestMisspellingsTest, Table) {
  struct Case {
    const char* term;
    Texts expected;
  };
  // The term itself is not suggested: "Docker" lists no "docker", although the variants of
  // "docker" further down do include it.
  const std::vector<Case> cases = {
      {"Cursor",
       {"console", "consume", "courser", "cursa", "cursar", "curser", "cursour", "cursur",
        "kurser"}},
      {"tailwind", {"tail wind", "tailwind css"}},
      {"Docker", {"dockar", "dockor", "dockour"}},
      {"GitHub", {"git hub", "git-up"}},
      {"OpenAI", {"open a i", "open ai"}},
      {"PayPal", {"pay pal"}},
      {"npm", {}},
      {"Flutter", {"clutter", "flatter", "fluttar", "fluttor", "fluttour"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(suggest_misspellings(c.term), c.expected);
  }
}

TEST(MisspellingVariantsTest, Table) {
  struct Case {
    const char* name;
    std::string term;
    Texts misspellings;
    Texts expected;
  };
  // User forms are trimmed, and those equal to the term apart from case are dropped, so "NPM" goes
  // for "npm". An ending is swapped only in terms longer than four bytes: "Ruler" gives "rular",
  // "User" gives nothing. "openor" would also give "opener", which is left out as a common word.
  // In "ÉcoleNet" the N is split off and lowered, while É keeps its case. Sorting is by bytes, so
  // "Zed" precedes "alpha" and "git hub" precedes "git-up".
  const std::vector<Case> cases = {
      {"short_term_keeps_only_user_forms", "npm", {" n p m ", "x", "NPM"}, {"n p m"}},
      {"user_forms_trimmed_and_deduplicated",
       "Supabase",
       {"supa base", " supa base\t", "SUPABASE"},
       {"supa base"}},
      {"table_row_unfiltered", "docker", {}, {"dockar", "docker", "dockor", "dockour"}},
      {"table_key_is_untrimmed_term", " docker", {}, {"dockar", "dockor", "dockour"}},
      {"ending_swap_needs_more_than_four_bytes", "Ruler", {}, {"rular", "rulor", "rulour"}},
      {"no_swap_for_four_bytes", "User", {}, {}},
      {"split_before_each_capital", "OpenJS", {}, {"open j s"}},
      {"generated_common_word_dropped", "openor", {}, {"openar", "openour", "openur"}},
      {"non_ascii_capital_splits", "ÉcoleNet", {}, {"École net"}},
      {"byte_order", "GitHub", {"Zed", "alpha"}, {"Zed", "alpha", "git hub", "git-up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(misspelling_variants(c.term, c.misspellings), c.expected);
  }
}

// Generated forms that are terms of their own are left out; the user's and the table's stay.
TEST(MisspellingVariantsTest, GeneratedFormsSpareKeptTerms) {
  // "cursar" is only generated and gives way to the kept term; "curser" stays because the table
  // has it too.
  EXPECT_EQ(misspelling_variants("Cursor", {}, {"cursar", "curser", "cursor"}),
            (Texts{"courser", "cursa", "curser", "cursour", "cursur", "kurser"}));
  // The user's "Cursar" stays in its own capitals although "cursar" is a kept term, while the
  // generated "cursour" goes.
  EXPECT_EQ(misspelling_variants("Cursor", {"Cursar"}, {"cursar", "cursour"}),
            (Texts{"Cursar", "courser", "cursa", "curser", "cursur", "kurser"}));
  EXPECT_EQ(misspelling_variants("GitHub", {}, {"git hub"}), (Texts{"git hub", "git-up"}));
}

// Each variant says whether only the user's misspellings give it: a text a built-in rule also
// gives (a mishearing, a generated form) is the built-in one, once.
TEST(MisspellingVariantsTest, TaggedWithTheUsersOwn) {
  // The flag is true where only the user gives the text. "curser" is entered by the user too but
  // stays false, and " sursor " and "sursor" become one entry after trimming.
  const std::vector<MisspellingVariant> expected = {
      {"Kursor", true},  {"courser", false}, {"cursa", false},
      {"cursar", false}, {"curser", false},  {"cursour", false},
      {"cursur", false}, {"kurser", false},  {"sursor", true},
  };
  EXPECT_EQ(tagged_misspelling_variants("Cursor", {" sursor ", "curser", "Kursor", "sursor"}),
            expected);
  EXPECT_EQ(tagged_misspelling_variants("npm", {"NPM", "en pee em"}),
            (std::vector<MisspellingVariant>{{"en pee em", true}}));
}

TEST(IsCommonWordTest, Table) {
  struct Case {
    const char* word;
    bool expected;
  };
  // Case is ignored, but the word must otherwise match exactly: "tails" does not count through
  // "tail", and a leading space is not trimmed away.
  const std::vector<Case> cases = {
      {"tail", true},   {"CURSOR", true}, {"Opening", true}, {"tails", false},
      {"react", false}, {"", false},      {" tail", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(is_common_word(c.word), c.expected);
  }
}

}  // namespace
}  // namespace vo
