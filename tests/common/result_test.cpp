/*
 * Returns a plain value or fail() through one Result type: half(8) carries 4, half(3) only the
 * message.
 */
#include "common/result.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

Result<int> half(int n) {
  if (n % 2 != 0) return fail("odd number");
  return n / 2;
}

TEST(ResultTest, CarriesValueOrMessage) {
  EXPECT_EQ(half(8).value(), 4);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_EQ(half(3).error(), "odd number");
}

}  // namespace
}  // namespace vo
