/*
 * Checks how stored transcripts become usage totals per day, week, month and overall, and how the
 * calendar labels are worded. The fixture sets the process to one time zone, then each test using
 * it writes raw rows and compares the computed statistics; apart from the unreadable-row test,
 * they also fix the current time first. The rows sit on or one second beside the local period
 * boundaries, given in UTC, so an error in a boundary changes a count. The calendar tests at the
 * end call the label functions directly and need neither store nor zone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "history/history_store.h"
#include "history/usage_calendar.h"
#include "history_fixture.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::year;

// Havana moves its clocks at midnight: on 2025-03-09 00:00 does not exist (00:00 CST becomes
// 01:00 CDT) and on 2025-11-02 it occurs twice (01:00 CDT goes back to 00:00 CST).
constexpr const char* kZone = "America/Havana";

// Runs the history store under the Havana zone. TZ belongs to the whole process and is not put
// back afterwards, so later tests in the same process see it too.
class UsageStatsTest : public HistoryStoreTest {
 protected:
  void SetUp() override {
    // The C library does not report an unknown zone; it would quietly work in UTC and the counts
    // below would be wrong for no visible reason. A missing zone is therefore a failure on CI and
    // a skip elsewhere.
    if (!std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / kZone)) {
      if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") {
        FAIL() << "time zone data for " << kZone << " is missing (package tzdata)";
      }
      GTEST_SKIP() << "time zone data for " << kZone << " is missing (package tzdata)";
    }
    ::setenv("TZ", kZone, 1);
    ::tzset();
    // The zone is set before the base fixture runs. Both exits above return without this call, and
    // the test body does not run after either.
    HistoryStoreTest::SetUp();
  }

  // A row written as an older release or another tool might have: any created_at text.
  void row(const std::string& created_at, const std::string& status, const std::string& text = "w",
           const std::string& duration_ms = "60000", const std::string& model = "'whisper-1'",
           const std::string& polish = "0") {
    // The arguments are spliced into the SQL as they are. The model and duration must therefore be
    // SQL expressions with their own quotes, such as 'whisper-1' or NULL, while the other strings
    // are quoted here and must not contain a single quote.
    exec_raw(
        "INSERT INTO transcripts (created_at, text, duration_ms, model, status, "
        "polish_cost_usd) VALUES ('" +
        created_at + "', '" + text + "', " + duration_ms + ", " + model + ", '" + status + "', " +
        polish + ");");
  }

  // A failed computation is recorded as a test failure and replaced by empty statistics, so the
  // calling test goes on and reports its other mismatches as well.
  UsageStats stats() {
    auto result = store_->usage_stats();
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? *result : UsageStats{};
  }
};

struct Counts {
  std::uint64_t dictations;
  std::uint64_t failed;
};

void expect_counts(const UsageRange& range, Counts expected, const char* name) {
  EXPECT_EQ(range.dictations, expected.dictations) << name;
  EXPECT_EQ(range.failed, expected.failed) << name;
}

TEST_F(UsageStatsTest, SkippedMidnightStartsTodayAtThePresentInstant) {
  // Midnight is missing on this date, so the day starts at 16:00Z, the present instant. The rows
  // at 17:00Z and at 11:00-05:00, which is 16:00Z, make the day count 2.
  now_ = utc(sys_days{year(2025) / 3 / 9}, 16h);  // Sunday 12:00 CDT
  row("2025-03-09T14:00:00+00:00", "ok");         // 10:00 today, before now: not in day
  row("2025-03-09T17:00:00+00:00", "ok");         // later today (the future): in day
  row("2025-03-09T15:00:00+00:00", "cancelled");  // before now: failed in week and month
  row("2025-03-08T12:00:00+00:00", "OK");         // not exactly "ok": failed
  row("2025-03-03T05:00:00+00:00", "ok");         // Monday 00:00 CST: the week's first instant
  row("2025-03-03T04:59:59+00:00", "ok");         // Sunday 23:59:59 before: month only
  row("2025-03-01T04:30:00+00:00", "ok");         // Feb 28 23:30 local, Mar 1 in UTC: all only
  row("2025-03-09T11:00:00-05:00", "ok");         // another offset: 16:00Z, in day
  row("yesterday", "ok");                         // unreadable time: all only, no active day

  const UsageStats s = stats();
  expect_counts(s.day, {2, 0}, "day");
  // The week takes the four "ok" rows from Monday 05:00Z on, including the future one, since no
  // period ends at the present. The month adds the row one second earlier, and the total adds Feb
  // 28 and the unreadable time: 4, 5, 7.
  expect_counts(s.week, {4, 2}, "week");
  expect_counts(s.month, {5, 2}, "month");
  expect_counts(s.all, {7, 2}, "all");
  // Mar 8 has only a failed row, so it does not count as active.
  EXPECT_EQ(s.activeDays, 4u);  // Feb 28, Mar 2, Mar 3, Mar 9
  EXPECT_EQ(s.rangeLabel, "Feb 28 \u2013 Mar 9");
  EXPECT_EQ(s.dayLabel, "Sunday, Mar  9");
  EXPECT_EQ(s.weekLabel, "2025-W10 (Mon\u2013Sun)");
  EXPECT_EQ(s.monthLabel, "March 2025");
}

TEST_F(UsageStatsTest, RepeatedMidnightStartsTodayAtTheEarlierInstant) {
  // Local midnight falls at 04:00Z and again at 05:00Z. Starting from the later one would lose the
  // first row and leave the day at 0.
  now_ = utc(sys_days{year(2025) / 11 / 2}, 15h);  // Sunday 10:00 CST
  row("2025-11-02T04:00:00+00:00", "ok");          // the first 00:00 (CDT): in day
  row("2025-11-02T03:59:59+00:00", "ok");          // Saturday 23:59:59 CDT
  row("2025-11-01T03:59:59+00:00", "ok");          // Friday Oct 31: week, not month
  row("2025-10-27T04:00:00+00:00", "ok");          // Monday Oct 27 00:00 CDT: the week's start
  row("2025-10-27T03:59:59+00:00", "ok");          // Sunday before: neither

  const UsageStats s = stats();
  expect_counts(s.day, {1, 0}, "day");
  expect_counts(s.month, {2, 0}, "month");
  // The week began on Oct 27, before the month did, so it counts more rows than the month: 4
  // against 2.
  expect_counts(s.week, {4, 0}, "week");
  expect_counts(s.all, {5, 0}, "all");
  EXPECT_EQ(s.activeDays, 5u);
  EXPECT_EQ(s.rangeLabel, "Oct 26 \u2013 Nov 2");
  EXPECT_EQ(s.dayLabel, "Sunday, Nov  2");
  EXPECT_EQ(s.weekLabel, "2025-W44 (Mon\u2013Sun)");
  EXPECT_EQ(s.monthLabel, "November 2025");
}

TEST_F(UsageStatsTest, OnAMondayThatIsTheFirstEveryPeriodStartsAtMidnight) {
  // The three periods all begin at 04:00Z here, so the row one second earlier belongs to the
  // previous day, week and month at once and shows only in the total.
  now_ = utc(sys_days{year(2025) / 9 / 1}, 14h);  // Monday 10:00 CDT
  row("2025-09-01T04:00:00+00:00", "ok");         // 00:00 today
  row("2025-09-01T03:59:59+00:00", "ok");         // yesterday 23:59:59
  const UsageStats s = stats();
  expect_counts(s.day, {1, 0}, "day");
  expect_counts(s.week, {1, 0}, "week");
  expect_counts(s.month, {1, 0}, "month");
  expect_counts(s.all, {2, 0}, "all");
  EXPECT_EQ(s.weekLabel, "2025-W36 (Mon\u2013Sun)");
}

TEST_F(UsageStatsTest, WordsMinutesAndCosts) {
  now_ = utc(sys_days{year(2025) / 3 / 5}, 17h);
  const std::string today = "2025-03-05T15:00:00+00:00";
  row(today, "ok", "  two   words \n", "90000", "'gpt-4o-mini-transcribe'");
  row(today, "ok", "a\u00a0b\u3000c", "60000", "'gpt-4o-transcribe'");  // White_Space splits
  row(today, "ok", "zero\u200bwidth", "60000", "NULL", "0.25");         // U+200B does not
  row(today, "ok", "", "NULL", "'whisper-1'", "0.5");  // no minutes, no transcription cost
  // A failed row adds only to the failed count; its words, ten minutes and cost of 9 must stay out
  // of the sums.
  row(today, "error", "ignored words", "600000", "'whisper-1'", "9");
  const UsageStats s = stats();
  const UsageRange& all = s.all;
  EXPECT_EQ(all.words, 2u + 3u + 1u);
  EXPECT_EQ(all.dictations, 4u);
  EXPECT_EQ(all.failed, 1u);
  EXPECT_DOUBLE_EQ(all.minutes, 1.5 + 1.0 + 1.0);
  // The rate is per minute: 1.5 minutes at 0.003, then one minute each at 0.006. The row without a
  // model is charged at 0.006 too.
  EXPECT_DOUBLE_EQ(all.sttCostUsd, 0.003 * 1.5 + 0.006 + 0.006);
  EXPECT_DOUBLE_EQ(all.polishCostUsd, 0.75);
  EXPECT_DOUBLE_EQ(all.costUsd, 0.003 * 1.5 + 0.006 + 0.006 + 0.75);
  // Every row is from today, so the day must match the total in all its fields.
  EXPECT_EQ(s.day, all);
  EXPECT_EQ(s.activeDays, 1u);
  EXPECT_EQ(s.rangeLabel, "Mar 5");
  EXPECT_DOUBLE_EQ(s.avgDailyCostUsd, all.costUsd);
  // With one active day the average equals the total, and March has 31 days.
  EXPECT_DOUBLE_EQ(s.projectedMonthCostUsd, all.costUsd * 31);
}

TEST_F(UsageStatsTest, ProjectionUsesTheDaysOfTheCurrentMonth) {
  now_ = utc(sys_days{year(2024) / 2 / 20}, 17h);  // a leap February
  row("2024-02-10T15:00:00+00:00", "ok", "w", "NULL", "NULL", "0.3");
  row("2024-02-12T15:00:00+00:00", "ok", "w", "NULL", "NULL", "0.1");
  const UsageStats s = stats();
  EXPECT_EQ(s.activeDays, 2u);
  // The sum of 0.4 is divided by the two active days, not by the twenty days gone by. The
  // projection then multiplies 0.2 by 29.
  EXPECT_DOUBLE_EQ(s.avgDailyCostUsd, 0.2);
  EXPECT_DOUBLE_EQ(s.projectedMonthCostUsd, 0.2 * 29);
}

TEST_F(UsageStatsTest, EmptyOrFailedOnlyHistoryHasNoAverages) {
  now_ = utc(sys_days{year(2025) / 3 / 5}, 17h);
  row("2025-03-05T15:00:00+00:00", "cancelled");
  const UsageStats s = stats();
  EXPECT_EQ(s.all.dictations, 0u);
  EXPECT_EQ(s.all.failed, 1u);
  EXPECT_EQ(s.day.failed, 1u);
  EXPECT_EQ(s.all.costUsd, 0.0);
  // Without an active day there is nothing to divide by, so the average and the projection must be
  // plain zeros and the range label empty.
  EXPECT_EQ(s.activeDays, 0u);
  EXPECT_EQ(s.rangeLabel, "");
  EXPECT_EQ(s.avgDailyCostUsd, 0.0);
  EXPECT_EQ(s.projectedMonthCostUsd, 0.0);
}

TEST_F(UsageStatsTest, UnreadableRowFailsTheWholeComputation) {
  // The duration is stored as text, which the typed read refuses. The error comes back in place of
  // totals that silently leave the row out.
  row("2025-03-05T15:00:00+00:00", "ok", "w", "'long'");
  auto result = store_->usage_stats();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid column type Text at index: 2, name: duration_ms");
}

TEST(UsageCalendarTest, Labels) {
  using std::chrono::year_month_day;
  struct Case {
    year_month_day date;
    const char* day;
    const char* week;
    const char* month;
  };
  // Week labels follow ISO 8601, where a week belongs to the year of its Thursday. Dec 30, 2024 is
  // thus in week 1 of 2025, and Jan 3, 2021 in week 53 of 2020, while the month label keeps the
  // calendar year. One-digit days are padded with a blank.
  const Case cases[] = {
      {year(2025) / 3 / 5, "Wednesday, Mar  5", "2025-W10 (Mon\u2013Sun)", "March 2025"},
      {year(2025) / 3 / 10, "Monday, Mar 10", "2025-W11 (Mon\u2013Sun)", "March 2025"},
      {year(2024) / 12 / 30, "Monday, Dec 30", "2025-W01 (Mon\u2013Sun)", "December 2024"},
      {year(2021) / 1 / 3, "Sunday, Jan  3", "2020-W53 (Mon\u2013Sun)", "January 2021"},
      {year(2026) / 2 / 1, "Sunday, Feb  1", "2026-W05 (Mon\u2013Sun)", "February 2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(day_label(c.date), c.day);
    EXPECT_EQ(week_label(c.date), c.week);
    EXPECT_EQ(month_label(c.date), c.month);
  }
}

TEST(UsageCalendarTest, ShortDayAndRangeLabels) {
  // Text that is not exactly a real date comes back unchanged, including Feb 30, which has the
  // right form, and a good date with a trailing character.
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-05", "Mar 5"},
      {"2025-12-31", "Dec 31"},
      {"2025-02-30", "2025-02-30"},
      {"not a date", "not a date"},
      {"", ""},
      {"2025-03-05x", "2025-03-05x"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(short_day_label(text), label) << text;
  EXPECT_EQ(range_label(std::nullopt, std::nullopt), "");
  // A range that starts and ends on the same day shrinks to a single label.
  EXPECT_EQ(range_label("2025-03-05", "2025-03-05"), "Mar 5");
  EXPECT_EQ(range_label("2025-02-28", "2025-03-05"), "Feb 28 \u2013 Mar 5");
}

TEST(UsageCalendarTest, DaysInMonth) {
  using std::chrono::year_month_day;
  // The day within the date has no effect on the result; only the year and month count.
  EXPECT_EQ(days_in_month(year(2024) / 2 / 10), 29u);
  EXPECT_EQ(days_in_month(year(2025) / 2 / 10), 28u);
  EXPECT_EQ(days_in_month(year(2025) / 12 / 31), 31u);
  EXPECT_EQ(days_in_month(year(2025) / 4 / 1), 30u);
}

}  // namespace
}  // namespace vo::test
