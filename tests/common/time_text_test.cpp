/*
 * Checks the writing and reading of RFC 3339 times against tables of fixed pairs, then feeds the
 * writer's output to the reader. Expected times come from at(), so neither function under test is
 * used to build its own expectation. The writer has one form in UTC, while the reader takes
 * several spellings and turns them into the same UTC instant.
 */
#include "common/time_text.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

using namespace std::chrono;

// Adds the parts up with no range check. ns counts forward from the whole second, also before
// 1970: 23:59:59 on 1969-12-31 plus 500'000'000 is half a second before the epoch.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ns = 0) {
  return UtcTime{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
                 nanoseconds{ns}};
}

struct FormatCase {
  const char* name;
  UtcTime time;
  const char* text;
};

TEST(TimeTextTest, FormatsWithFewestFractionDigitsAndPlusZeroOffset) {
  // The fraction has 0, 3, 6 or 9 digits, the shortest of these that loses nothing: 120'000'000 ns
  // gives .120, not .12, and 1 ns needs all nine.
  const FormatCase cases[] = {
      {"whole second", at(2024, 3, 5, 7, 8, 9), "2024-03-05T07:08:09+00:00"},
      {"milliseconds", at(2024, 3, 5, 7, 8, 9, 120'000'000), "2024-03-05T07:08:09.120+00:00"},
      {"microseconds", at(2024, 3, 5, 7, 8, 9, 1'000), "2024-03-05T07:08:09.000001+00:00"},
      {"nanoseconds", at(2024, 3, 5, 7, 8, 9, 123'456'789), "2024-03-05T07:08:09.123456789+00:00"},
      {"one nanosecond", at(2024, 3, 5, 7, 8, 9, 1), "2024-03-05T07:08:09.000000001+00:00"},
      {"epoch", UtcTime{}, "1970-01-01T00:00:00+00:00"},
      {"leap day end", at(2024, 2, 29, 23, 59, 59, 999'000'000), "2024-02-29T23:59:59.999+00:00"},
      {"before the epoch", at(1969, 12, 31, 23, 59, 59, 500'000'000),
       "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339_utc(c.time), c.text) << c.name;
  }
}

TEST(TimeTextTest, TextOrderIsTimeOrder) {
  // The history store compares these texts as strings.
  auto earlier = format_rfc3339_utc(at(2024, 3, 5, 7, 8, 9));
  // The texts first differ after the seconds, '+' against '.'. '+' sorts before '.' in ASCII, so a
  // whole second stays ahead of its own fractions.
  auto later = format_rfc3339_utc(at(2024, 3, 5, 7, 8, 9, 1'000'000));
  EXPECT_LT(earlier, later);
}

struct ParseCase {
  const char* text;
  std::optional<UtcTime> expected;
};

TEST(TimeTextTest, ParsesAnyOffsetAndRefusesOtherTexts) {
  // Offsets are taken off to reach UTC: 09:38:09 at +02:30 is 07:08:09, and 23:08:09 at -08:00
  // falls on the next day. A tenth fraction digit is cut, not rounded, and second 60 becomes the
  // start of the next minute.
  const ParseCase cases[] = {
      {"2024-03-05T07:08:09+00:00", at(2024, 3, 5, 7, 8, 9)},
      {"2024-03-05T07:08:09Z", at(2024, 3, 5, 7, 8, 9)},
      {"2024-03-05t07:08:09z", at(2024, 3, 5, 7, 8, 9)},
      {"2024-03-05 07:08:09+00:00", at(2024, 3, 5, 7, 8, 9)},
      {"2024-03-05T09:38:09+02:30", at(2024, 3, 5, 7, 8, 9)},
      {"2024-03-04T23:08:09-08:00", at(2024, 3, 5, 7, 8, 9)},
      {"2024-03-05T07:08:09.5+00:00", at(2024, 3, 5, 7, 8, 9, 500'000'000)},
      {"2024-03-05T07:08:09.1234567891+00:00", at(2024, 3, 5, 7, 8, 9, 123'456'789)},
      {"2016-12-31T23:59:60Z", at(2017, 1, 1, 0, 0, 0)},
      {"tomorrow", std::nullopt},
      {"", std::nullopt},
      {"2024-03-05", std::nullopt},
      {"2024-03-05T07:08:09", std::nullopt},
      {"2024-03-05T07:08:09.+00:00", std::nullopt},
      {"2024-02-30T07:08:09+00:00", std::nullopt},
      {"2023-02-29T07:08:09+00:00", std::nullopt},
      {"2024-13-05T07:08:09+00:00", std::nullopt},
      {"2024-03-05T24:00:00+00:00", std::nullopt},
      {"2024-03-05T07:08:09+24:00", std::nullopt},
      {"2024-03-05T07:08:09+0000", std::nullopt},
      {"2024-03-05T07:08:09+00:00 ", std::nullopt},
      {"24-03-05T07:08:09+00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_rfc3339(c.text), c.expected) << c.text;
  }
}

TEST(TimeTextTest, FormattedTextReadsBack) {
  // One value for each fraction width: none, three, six and nine digits.
  for (std::int64_t ns : {0LL, 7'000'000LL, 7'000LL, 7LL}) {
    auto time = at(2031, 7, 14, 12, 0, 1, ns);
    EXPECT_EQ(parse_rfc3339(format_rfc3339_utc(time)), time) << ns;
  }
}

}  // namespace
}  // namespace vo
