/*
 * Converts between instants and local calendar dates, and formats days, weeks, months and ranges
 * as English labels. Conversions to local time go through localtime_r and so follow the zone last
 * loaded by refresh_local_time_zone; the way back, from a date to its midnight, is found by trying
 * offsets and checking each result. Week arithmetic and labels work on plain dates and need no
 * zone. Functions that look up a month name expect a valid date, since the month indexes a table.
 */
#include "history/usage_calendar.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <ctime>
#include <set>

namespace vo {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// Indexed by month number minus one: March is 3, so entry 2.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by days since Sunday, as std::chrono::weekday counts.
constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr std::string_view kEnDash = "\u2013";

// How far from a wall-clock time read as UTC the matching instant can lie: every zone's offset is
// within a day, so sampling the offsets two days either side finds every candidate.
constexpr int kOffsetSampleHours = 48;
// From -48 to +48 hours this takes 33 samples, so an offset in force for three hours or more
// within that span is met.
constexpr int kOffsetSampleStepHours = 3;

std::tm local_tm(sys_seconds instant) {
  const std::time_t seconds = static_cast<std::time_t>(instant.time_since_epoch().count());
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string_view month_abbreviation(CalendarDate date) {
  return kMonthAbbreviations[static_cast<unsigned>(date.month()) - 1];
}

// Reads 1 to `max_digits` decimal digits at the start of `text`.
std::optional<int> read_number(std::string_view& text, std::size_t min_digits,
                               std::size_t max_digits) {
  // Digits beyond the maximum stay in the text for the caller to judge; with too few, nothing is
  // consumed.
  std::size_t digits = 0;
  while (digits < text.size() && digits < max_digits && text[digits] >= '0' &&
         text[digits] <= '9') {
    ++digits;
  }
  if (digits < min_digits) return std::nullopt;
  int value = 0;
  // The callers allow four digits at most, so the value fits an int and the conversion cannot
  // fail.
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return value;
}

bool consume(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// A text of the form "%Y-%m-%d" (a four-digit year, a month and a day of one or two digits).
std::optional<CalendarDate> parse_iso_date(std::string_view text) {
  const auto year = read_number(text, 4, 4);
  if (!year || !consume(text, '-')) return std::nullopt;
  const auto month = read_number(text, 1, 2);
  if (!month || !consume(text, '-')) return std::nullopt;
  const auto day = read_number(text, 1, 2);
  // Text left after the day, such as a time, rejects the whole string.
  if (!day || !text.empty()) return std::nullopt;
  const CalendarDate date{std::chrono::year(*year),
                          std::chrono::month(static_cast<unsigned>(*month)),
                          std::chrono::day(static_cast<unsigned>(*day))};
  // The digits alone would let "2025-02-30" through; this checks the day against the month and
  // year.
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace

void refresh_local_time_zone() {
  ::tzset();
}

CalendarDate local_date_at(sys_seconds instant) {
  // tm counts years from 1900 and months from 0: 125 and 2 become 2025 and March.
  const std::tm local = local_tm(instant);
  return CalendarDate{std::chrono::year(local.tm_year + 1900),
                      std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                      std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

std::optional<sys_seconds> local_midnight(CalendarDate date) {
  // 00:00 of the date as if the zone were UTC; the instant sought is that minus the zone's offset
  // at the instant, so try every offset the zone has near that time.
  const sys_seconds wall_as_utc{sys_days(date).time_since_epoch()};
  // Usually holds one offset, and two near a clock change; the set drops the repeats.
  std::set<long> offsets;
  for (int hours = -kOffsetSampleHours; hours <= kOffsetSampleHours;
       hours += kOffsetSampleStepHours) {
    offsets.insert(local_tm(wall_as_utc + std::chrono::hours(hours)).tm_gmtoff);
  }
  std::optional<sys_seconds> earliest;
  for (const long offset : offsets) {
    // With an offset of 3600, midnight of 2025-03-05 is tried as 2025-03-04 23:00 UTC.
    const sys_seconds candidate = wall_as_utc - std::chrono::seconds(offset);
    const std::tm local = local_tm(candidate);
    // An offset from the other side of a clock change gives an instant whose local time is not
    // 00:00 of the date, so each candidate is converted back and compared.
    const bool is_midnight_of_date =
        local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0 &&
        local.tm_year + 1900 == static_cast<int>(date.year()) &&
        local.tm_mon + 1 == static_cast<int>(static_cast<unsigned>(date.month())) &&
        local.tm_mday == static_cast<int>(static_cast<unsigned>(date.day()));
    if (is_midnight_of_date && (!earliest || candidate < *earliest)) earliest = candidate;
  }
  return earliest;
}

CalendarDate monday_of_week(CalendarDate date) {
  const sys_days day{date};
  // iso_encoding runs from 1 for Monday to 7 for Sunday: Wednesday 2025-03-05 gives 2, hence
  // Monday 2025-03-03.
  const unsigned since_monday = std::chrono::weekday(day).iso_encoding() - 1;
  return CalendarDate{day - days(since_monday)};
}

unsigned days_in_month(CalendarDate date) {
  // The year takes part, so February has 29 days in 2024 and 28 in 2025.
  const std::chrono::year_month_day_last last{date.year(), date.month() / std::chrono::last};
  return static_cast<unsigned>(last.day());
}

// Zero padding makes the texts of four-digit years sort in date order; usage_stats relies on this
// to find its first and last active day.
std::string iso_date_text(CalendarDate date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::string day_label(CalendarDate date) {
  const std::chrono::weekday weekday{sys_days(date)};
  return fmt::format("{}, {} {:>2}", kWeekdayNames[weekday.c_encoding()], month_abbreviation(date),
                     static_cast<unsigned>(date.day()));
}

std::string week_label(CalendarDate date) {
  // The ISO week belongs to the year of its Thursday.
  const sys_days thursday = sys_days(monday_of_week(date)) + days(3);
  // 2024-12-30 is a Monday whose Thursday is 2025-01-02, so that day is labelled with 2025.
  const std::chrono::year iso_year = CalendarDate(thursday).year();
  const sys_days first_day{iso_year / std::chrono::January / 1};
  // Whole weeks between 1 January and the Thursday, plus one: for 2025-03-05 the Thursday is 6
  // March, 64 days on, and 64 / 7 + 1 = 10.
  const auto week = (thursday - first_day).count() / 7 + 1;
  return fmt::format("{}-W{:02} (Mon{}Sun)", static_cast<int>(iso_year), week, kEnDash);
}

std::string month_label(CalendarDate date) {
  return fmt::format("{} {:04}", kMonthNames[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()));
}

std::string short_day_label(std::string_view text) {
  const auto date = parse_iso_date(text);
  if (!date) return std::string(text);
  return fmt::format("{} {}", month_abbreviation(*date), static_cast<unsigned>(date->day()));
}

std::string range_label(std::optional<std::string_view> first,
                        std::optional<std::string_view> last) {
  if (!first || !last) return {};
  // Compares the texts, not the dates. The labels carry no year, so a range across New Year reads
  // "Dec 30 – Jan 2".
  if (*first == *last) return short_day_label(*first);
  return fmt::format("{} {} {}", short_day_label(*first), kEnDash, short_day_label(*last));
}

}  // namespace vo
