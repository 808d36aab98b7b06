/*
 * Compares pairs of strings with similarity scores worked out beforehand, where 1 means equal and
 * 0 nothing in common. The tables cover empty strings and letters beyond ASCII, which must count
 * as one character each.
 */
#include "text/similarity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

TEST(JaroWinklerTest, Table) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    double expected;
  };
  // For "kubernetis", 9 of 10 letters match: Jaro is (0.9 + 0.9 + 1) / 3 = 0.9333, and a prefix of
  // four adds 4 * 0.1 * 0.0667, giving 0.96. "abcdefgh" shares six leading letters, but only four
  // count: 0.8333 + 0.4 * 0.1667 = 0.9.
  const std::vector<Case> cases = {
      {"kubernetis", "kubernetis", "kubernetes", 0.96},
      {"dockers", "dockers", "docker", 0.9714285714285714},
      {"pages", "pages", "page", 0.96},
      {"reacts", "react", "reacts", 0.9666666666666667},
      {"classic_martha", "martha", "marhta", 0.9611111111111111},
      {"classic_dwayne", "dwayne", "duane", 0.84},
      {"prefix_capped_at_four", "abcdefgh", "abcdefxy", 0.9},
      {"no_common_letters", "abc", "xyz", 0.0},
      {"both_empty", "", "", 1.0},
      {"one_empty", "abc", "", 0.0},
      {"characters_not_bytes", "éa", "éb", 2.0 / 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(jaro_winkler_similarity(c.a, c.b), c.expected, 1e-12);
  }
  EXPECT_GE(jaro_winkler_similarity("kubernetis", "kubernetes"), 0.93);
}

TEST(JaroWinklerTest, BonusOnlyAboveSevenTenths) {
  // 3 of 6 letters match: Jaro 2/3, no bonus although the first 3 letters agree.
  EXPECT_NEAR(jaro_similarity("abcxyz", "abcuvw"), 2.0 / 3.0, 1e-12);
  // A bonus for three letters would have raised this to about 0.767.
  EXPECT_NEAR(jaro_winkler_similarity("abcxyz", "abcuvw"), 2.0 / 3.0, 1e-12);
}

TEST(NormalizedLevenshteinTest, Table) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    double expected;
  };
  // The score is one minus the edits over the longer length: "kitten" needs 3 edits against 7
  // letters. Counted in bytes, "Zürich" would give 1 - 2/7 instead of 1 - 1/6.
  const std::vector<Case> cases = {
      {"kitten", "kitten", "sitting", 1.0 - 3.0 / 7.0},
      {"both_empty", "", "", 1.0},
      {"one_empty", "abc", "", 0.0},
      {"equal", "same", "same", 1.0},
      {"characters_not_bytes", "Zürich", "Zurich", 1.0 - 1.0 / 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(normalized_levenshtein_similarity(c.a, c.b), c.expected, 1e-12);
  }
  // Two edits: drop the f, append an n.
  EXPECT_EQ(levenshtein_distance("flaw", "lawn"), 2U);
}

}  // namespace
}  // namespace vo
