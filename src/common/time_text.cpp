/*
 * Converts between UTC time points and RFC 3339 text. Writing floors the time into a date, a clock
 * and a fraction, and always ends in +00:00. Reading moves one position from left to right through
 * the text; its helpers advance that position only on success, and the first mismatch gives an
 * empty result. Date and clock ranges are checked after the whole text has been read, and the
 * offset is taken off last to reach UTC.
 */
#include "common/time_text.h"

#include <fmt/format.h>

#include <cstdint>

namespace vo {

namespace {

using namespace std::chrono;

// The fraction of a second, with the fewest digit groups (3, 6 or 9) that hold it exactly.
std::string fraction_text(std::int64_t nanos) {
  // Zeros inside a group stay: 120'000'000 gives ".120", 5'000 gives ".000005" and 1'500 gives
  // ".000001500".
  if (nanos == 0) return "";
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

// Reads exactly `count` decimal digits at `pos`, advancing it.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t count) {
  // The subtraction is unsigned and relies on pos never being past the end of the text.
  if (text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char wanted) {
  if (pos >= text.size() || text[pos] != wanted) return false;
  ++pos;
  return true;
}

}  // namespace

UtcTime utc_now() {
  return time_point_cast<nanoseconds>(system_clock::now());
}

std::string format_rfc3339_utc(UtcTime time) {
  // Flooring, unlike truncation, keeps the clock and the fraction non-negative before 1970: one
  // nanosecond before the epoch is 1969-12-31 at 23:59:59.999999999.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{floor<seconds>(time - day)};
  auto nanos = (time - floor<seconds>(time)).count();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     fraction_text(nanos));
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
  std::size_t pos = 0;
  auto y = read_digits(text, pos, 4);
  if (!y || !expect(text, pos, '-')) return std::nullopt;
  auto mo = read_digits(text, pos, 2);
  if (!mo || !expect(text, pos, '-')) return std::nullopt;
  auto d = read_digits(text, pos, 2);
  if (!d || pos >= text.size()) return std::nullopt;
  char separator = text[pos++];
  if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
  auto h = read_digits(text, pos, 2);
  if (!h || !expect(text, pos, ':')) return std::nullopt;
  auto mi = read_digits(text, pos, 2);
  if (!mi || !expect(text, pos, ':')) return std::nullopt;
  auto s = read_digits(text, pos, 2);
  if (!s) return std::nullopt;

  std::int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits beyond the ninth are below a nanosecond and are dropped.
      if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" leaves 5 after one digit, and eight more
    // tens make 500'000'000.
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }

  // The zone is required; a text that ends after the seconds or the fraction is refused.
  if (pos >= text.size()) return std::nullopt;
  int offset_minutes = 0;
  char zone = text[pos++];
  if (zone == '+' || zone == '-') {
    auto oh = read_digits(text, pos, 2);
    if (!oh || !expect(text, pos, ':')) return std::nullopt;
    auto om = read_digits(text, pos, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // The sign covers hours and minutes together, so -05:30 is -330.
    offset_minutes = (*oh * 60 + *om) * (zone == '-' ? -1 : 1);
  } else if (zone != 'Z' && zone != 'z') {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Second 60 is a leap second; it reads as the first instant of the next minute.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  auto local = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + nanoseconds{nanos};
  // Local time runs ahead of UTC by the offset, hence the subtraction: 12:00 at +02:00 is 10:00
  // UTC.
  return UtcTime{local - minutes{offset_minutes}};
}

}  // namespace vo
