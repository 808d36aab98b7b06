/*
 * Checks new UUIDs by shape, fixed digits and difference from one another, since their random
 * values cannot be predicted.
 */
#include "common/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace vo {
namespace {

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Lowercase hexadecimal with hyphens exactly at the given positions.
bool has_shape(const std::string& text, std::size_t length, std::set<std::size_t> hyphens) {
  if (text.size() != length) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A listed position passes only with a hyphen, any other only with a lowercase hex digit.
    if (hyphens.contains(i) ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return true;
}

TEST(UuidTest, WritesVersionFourInBothForms) {
  for (int i = 0; i < 50; ++i) {
    Uuid id = new_uuid_v4();
    std::string hyphenated = id.hyphenated();
    std::string simple = id.simple();
    ASSERT_TRUE(has_shape(hyphenated, 36, {8, 13, 18, 23})) << hyphenated;
    ASSERT_TRUE(has_shape(simple, 32, {})) << simple;
    // Version nibble 4 and the RFC 4122 variant (8, 9, a or b).
    EXPECT_EQ(simple[12], '4') << simple;
    EXPECT_NE(std::string("89ab").find(simple[16]), std::string::npos) << simple;
    std::erase(hyphenated, '-');
    EXPECT_EQ(hyphenated, simple);
  }
}

TEST(UuidTest, EachCallIsNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(new_uuid_v4().simple());
  // The set drops repeats, so one duplicate would leave 999.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace vo
