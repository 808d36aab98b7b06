/*
 * Two table-driven suites check how transcribed pieces become one text. The first joins a pair of
 * texts and expects the words at the start of the second that repeat the end of the first to be
 * dropped; the second folds a whole list of chunk results in order. Each row runs as its own test,
 * named from the row's name field by the lambda that closes each instantiation.
 */
#include "speech/live/live_text_join.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

struct SeamCase {
  std::string name;
  std::string first;
  std::string second;
  std::string joined;

  // GoogleTest finds this friend by argument-dependent lookup, so a failing row prints its name
  // instead of a dump of the struct's bytes.
  friend void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }
};

class SeamJoin : public testing::TestWithParam<SeamCase> {};

TEST_P(SeamJoin, DropsTheWordsTheLeadInRepeats) {
  const SeamCase& c = GetParam();
  EXPECT_EQ(join_overlapping_text(c.first, c.second), c.joined);
}

// Row names must be unique and alphanumeric, because GoogleTest builds the test names from them.
// In LargestOverlapWins an overlap of two words, "a b", would match as well, but the four-word one
// is expected, which leaves only "c" to add.
INSTANTIATE_TEST_SUITE_P(
    Seams, SeamJoin,
    testing::Values(
        SeamCase{"TwoWords", "I went to the", "to the store", "I went to the store"},
        SeamCase{"PunctuationMatchesExactly", "We shipped it.", "it. Then we left",
                 "We shipped it. Then we left"},
        // 'World' and 'world,' differ in length: no overlap.
        SeamCase{"DifferentByteLengths", "Hello World", "world, again", "Hello World world, again"},
        SeamCase{"AsciiCaseIgnoredWholeText", "the plan is good", "The plan is good",
                 "the plan is good"},
        // Only ASCII letters fold: Ä and ä are different words.
        SeamCase{"NonAsciiCaseMatters", "über Äpfel", "äpfel essen", "über Äpfel äpfel essen"},
        SeamCase{"LargestOverlapWins", "a b a b", "a b a b c", "a b a b c"},
        // Nine repeated words: the window is 8, so one of them stays.
        SeamCase{"AtMostEightRepeatsDropped", "go go go go go go go go go",
                 "go go go go go go go go go done", "go go go go go go go go go go done"},
        SeamCase{"NineWordSeamIsBeyondTheWindow", "w1 w2 w3 w4 w5 w6 w7 w8 w9",
                 "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10",
                 "w1 w2 w3 w4 w5 w6 w7 w8 w9 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10"},
        // After an overlap the rest of the second is re-spaced; without one it is kept as is.
        SeamCase{"OverlapRespacesTheRest", "a b", "b  c   d", "a b c d"},
        SeamCase{"NoOverlapKeepsSpacing", "a b", "x  y", "a b x  y"},
        SeamCase{"WholeSecondRepeated", "we are done", "are done", "we are done"},
        SeamCase{"UnicodeWhiteSpaceSeparates", "one\u00a0two", "two\u3000three",
                 "one\u00a0two three"},
        SeamCase{"FirstWithoutWords", " \t", "  as is ", "  as is "},
        SeamCase{"SecondWithoutWords", "kept  as is", "\n", "kept  as is"}),
    [](const auto& info) { return info.param.name; });

struct ChunkTextsCase {
  std::string name;
  std::vector<std::string> texts;
  std::string joined;

  friend void PrintTo(const ChunkTextsCase& c, std::ostream* os) { *os << c.name; }
};

class ChunkTexts : public testing::TestWithParam<ChunkTextsCase> {};

TEST_P(ChunkTexts, JoinInSlotOrder) {
  std::vector<ChunkResult> results;
  // Only the text differs between results; the error is absent and the numbers are zero, so the
  // joined string depends on the texts and their order alone.
  for (const auto& text : GetParam().texts) results.push_back({text, std::nullopt, 0, 0, 0});
  EXPECT_EQ(join_chunk_texts(results), GetParam().joined);
}

// In EachTrimmedFirst the second "there" goes as a repeat, while "friend" and "friend." differ by
// the full stop, so both stay.
INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunkTexts,
    testing::Values(ChunkTextsCase{"NoResults", {}, ""},
                    ChunkTextsCase{"AllBlank", {"", " \n"}, ""},
                    ChunkTextsCase{"OneTrimmed", {"  solo  "}, "solo"},
                    // A silent stretch in the middle: the neighbours join around it.
                    ChunkTextsCase{"SilentMiddle",
                                   {"I went to the", "", "to the store"},
                                   "I went to the store"},
                    ChunkTextsCase{"EachTrimmedFirst",
                                   {"  hello there \u00a0", "\u3000there friend\n", "friend."},
                                   "hello there friend friend."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vo
