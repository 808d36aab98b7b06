// HistoryStore::usage_stats: the usage page's figures, recomputed from every row on each call.

#include <set>
#include <string>
#include <utility>

#include "common/unicode.h"
#include "common/utf8.h"
#include "history/history_store.h"
#include "history/usage_calendar.h"

namespace vo {

namespace {

using std::chrono::sys_seconds;

// The column order is the index order of the reads in usage_stats; change both together. Rows of
// every status are fetched, as the unsuccessful ones are counted too.
constexpr std::string_view kUsageQuery =
    "SELECT created_at, text, duration_ms, model, status, IFNULL(polish_cost_usd, 0) FROM "
    "transcripts";

constexpr std::string_view kOkStatus = "ok";
// Transcription prices in US dollars per audio minute.
constexpr std::string_view kMiniModelMarker = "mini";
constexpr double kMiniRatePerMinute = 0.003;
constexpr double kStandardRatePerMinute = 0.006;
// Used when the month's length cannot be computed.
constexpr unsigned kFallbackDaysInMonth = 30;

// Counts the steps from white space into a word, so leading, trailing and repeated spaces add
// nothing: " a  b " has 2 words.
std::uint64_t count_words(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  for_each_utf8_char(text, [&](char32_t c, std::size_t, std::size_t) {
    const bool space = is_white_space(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  });
  return words;
}

// What one "ok" row adds to each period it belongs to.
struct OkRowFigures {
  std::uint64_t words = 0;
  double minutes = 0.0;
  double cost = 0.0;
  double stt_cost = 0.0;
  double polish_cost = 0.0;
};

// Called once for each period the row falls in, so one dictation of today is added to several
// ranges.
void add_ok_row(UsageRange& range, const OkRowFigures& row) {
  range.words += row.words;
  range.dictations += 1;
  range.minutes += row.minutes;
  range.costUsd += row.cost;
  range.sttCostUsd += row.stt_cost;
  range.polishCostUsd += row.polish_cost;
}

// The instants the three current periods start at; a local 00:00 the clock skips falls back to
// the present instant.
struct PeriodStarts {
  UtcTime day;
  UtcTime week;
  UtcTime month;
};

UtcTime start_of(CalendarDate date, UtcTime now) {
  const auto midnight = local_midnight(date);
  // With this fallback, rows created before the present instant stay out of the period.
  if (!midnight) return now;
  return UtcTime(*midnight);
}

}  // namespace

// Scans the table once, adding each row to the ranges it belongs to, then derives the averages and
// labels from the totals. An error in one row fails the whole call; partial figures are not
// returned.
Result<UsageStats> HistoryStore::usage_stats() {
  // Must come before the first local date is computed, or a changed zone would be missed.
  refresh_local_time_zone();
  // Read once, so that the dates, starts and labels agree even if midnight passes during the scan.
  const UtcTime now_time = now();
  const CalendarDate today = local_date_at(std::chrono::floor<std::chrono::seconds>(now_time));
  const PeriodStarts starts{
      start_of(today, now_time),
      start_of(monday_of_week(today), now_time),
      start_of(today.year() / today.month() / std::chrono::day(1), now_time),
  };

  UsageStats stats;
  std::set<std::string> active_days;
  auto scanned = locked([&](sqlite::Database& db) -> Status {
    auto statement = db.prepare(kUsageQuery);
    if (!statement) return fail(std::move(statement.error()));
    for (;;) {
      auto row = statement->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) return ok();

      auto created_at = statement->read_text(0);
      if (!created_at) return fail(std::move(created_at.error()));
      auto text = statement->read_text(1);
      if (!text) return fail(std::move(text.error()));
      // Duration and model may be NULL; a NULL in created_at, text or status is an error.
      auto duration_ms = statement->read_optional_int64(2);
      if (!duration_ms) return fail(std::move(duration_ms.error()));
      auto model = statement->read_optional_text(3);
      if (!model) return fail(std::move(model.error()));
      auto status = statement->read_text(4);
      if (!status) return fail(std::move(status.error()));
      auto polish_cost = statement->read_double(5);
      if (!polish_cost) return fail(std::move(polish_cost.error()));

      const std::optional<UtcTime> instant = parse_rfc3339(*created_at);
      // A row counts in the overall range even when its time cannot be parsed; the dated periods
      // stay null and are skipped.
      UsageRange* periods[] = {&stats.all, nullptr, nullptr, nullptr};
      if (instant) {
        if (*instant >= starts.day) periods[1] = &stats.day;
        if (*instant >= starts.week) periods[2] = &stats.week;
        if (*instant >= starts.month) periods[3] = &stats.month;
      }

      // Anything but "ok" counts as failed, "empty" and "cancelled" included, and adds no words,
      // cost or active day.
      if (*status != kOkStatus) {
        for (UsageRange* period : periods) {
          if (period != nullptr) period->failed += 1;
        }
        continue;
      }

      OkRowFigures figures;
      figures.words = count_words(*text);
      // Milliseconds to minutes: 90000 / 1000 / 60 = 1.5. A row without a duration still counts as
      // a dictation, with no minutes.
      figures.minutes =
          duration_ms->has_value() ? static_cast<double>(**duration_ms) / 1000.0 / 60.0 : 0.0;
      // The marker may stand anywhere in the model name; a row without a model is priced at the
      // standard rate.
      const bool mini = model->has_value() && (*model)->find(kMiniModelMarker) != std::string::npos;
      // For 1.5 minutes this is 0.0045 at the mini rate and 0.009 at the standard one.
      figures.stt_cost = (mini ? kMiniRatePerMinute : kStandardRatePerMinute) * figures.minutes;
      figures.polish_cost = *polish_cost;
      figures.cost = figures.stt_cost + figures.polish_cost;
      for (UsageRange* period : periods) {
        if (period != nullptr) add_ok_row(*period, figures);
      }

      if (instant) {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(*instant);
        // Several dictations on one local date leave a single entry.
        active_days.insert(iso_date_text(local_date_at(seconds)));
      }
    }
  });
  if (!scanned) return fail(std::move(scanned.error()));

  stats.activeDays = static_cast<std::uint32_t>(active_days.size());
  // The average is per day with a successful dictation, not per calendar day: 0.30 over 3 active
  // days is 0.10, which a 31-day month projects to 3.10.
  stats.avgDailyCostUsd =
      stats.activeDays == 0 ? 0.0 : stats.all.costUsd / static_cast<double>(stats.activeDays);
  const unsigned month_days = today.ok() ? days_in_month(today) : kFallbackDaysInMonth;
  stats.projectedMonthCostUsd = stats.avgDailyCostUsd * static_cast<double>(month_days);

  stats.dayLabel = day_label(today);
  stats.weekLabel = week_label(today);
  stats.monthLabel = month_label(today);
  if (!active_days.empty()) {
    // The set is sorted, so its two ends are the earliest and latest active dates.
    stats.rangeLabel = range_label(*active_days.begin(), *active_days.rbegin());
  }
  return stats;
}

}  // namespace vo
