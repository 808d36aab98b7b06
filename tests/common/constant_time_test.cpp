/*
 * Checks that texts are equal only when both length and content match, including the empty text.
 */
#include "common/constant_time.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vo {
namespace {

TEST(EqualsInConstantTimeTest, ComparesWholeTexts) {
  EXPECT_TRUE(equals_in_constant_time("", ""));
  EXPECT_TRUE(equals_in_constant_time("abc", "abc"));
  EXPECT_FALSE(equals_in_constant_time("abc", "abd"));
  EXPECT_FALSE(equals_in_constant_time("abc", "ab"));
  EXPECT_FALSE(equals_in_constant_time("ab", "abc"));
  // The explicit length keeps the NUL, which has to count as a byte.
  EXPECT_FALSE(equals_in_constant_time(std::string_view("a\0", 2), "a"));
}

}  // namespace
}  // namespace vo
