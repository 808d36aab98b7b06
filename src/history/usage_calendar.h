#pragma once
// The local calendar of the usage page: dates in the process's time zone (TZ), the starts of
// today, this week and this month as instants, and the English labels of those periods. The
// month and day names are the program's own, never the process locale's.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

using CalendarDate = std::chrono::year_month_day;

// Reads the time zone setting (TZ, else the system's) again, so that a change made while the
// program runs is seen by the next computation.
void refresh_local_time_zone();

// The local calendar date at the instant.
CalendarDate local_date_at(std::chrono::sys_seconds instant);

// The instant at which the local clock reads 00:00 on the date: the earlier one when that time
// occurs twice, none when the clock skips it.
std::optional<std::chrono::sys_seconds> local_midnight(CalendarDate date);

// The Monday of the date's Monday-to-Sunday week (the date itself on a Monday).
CalendarDate monday_of_week(CalendarDate date);

// Number of days of the date's month.
unsigned days_in_month(CalendarDate date);

// "2025-03-05".
std::string iso_date_text(CalendarDate date);

// "Wednesday, Mar  5": weekday, abbreviated month, day right-aligned in two characters.
std::string day_label(CalendarDate date);
// "2025-W10 (Mon–Sun)": ISO week-numbering year and week.
std::string week_label(CalendarDate date);
// "March 2025".
std::string month_label(CalendarDate date);

// "Mar 5" for a text "2025-03-05"; any other text unchanged.
std::string short_day_label(std::string_view text);

// "" with no active day, "Mar 5" when the first and last are the same, else "Feb 28 – Mar 5".
std::string range_label(std::optional<std::string_view> first,
                        std::optional<std::string_view> last);

}  // namespace vo
