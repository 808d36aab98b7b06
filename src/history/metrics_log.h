#pragma once
// The metrics log metrics.jsonl in the data folder: one compact JSON `DictationMetric` per line,
// only ever appended to. Writing never reports a failure (a lost record is not worth troubling a
// dictation); reading skips what it cannot use.
//
// Appends from several threads and processes do not interleave: each record is one write(2) of
// one whole line to a file opened with O_APPEND. A reader may meet a half-written last line; it
// fails to parse and is dropped.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time_text.h"
#include "settings/shared_records.h"

namespace vo {

inline constexpr std::string_view kMetricsFileName = "metrics.jsonl";

// The measured parts of a metric, in milliseconds and bytes.
struct MetricTimings {
  std::uint64_t durationMs = 0;
  std::uint64_t encodeMs = 0;
  std::uint64_t sttMs = 0;
  std::uint64_t uploadBytes = 0;
};

// Appends the record as one line; creates the data folder and the file when missing.
void append_metric(const std::filesystem::path& data_folder, const DictationMetric& metric);

// Builds the record stamped `now` and appends it.
void record_dictation_metric(const std::filesystem::path& data_folder, const MetricTimings& timings,
                             std::string status, std::string model,
                             std::optional<std::string> error, std::optional<std::string> delivery,
                             UtcTime now);

// At most `limit` records, newest first. Blank lines and lines that are not valid UTF-8 do not
// count; the last `limit` remaining lines are parsed, and one that does not parse is dropped but
// still uses up its place. A missing file gives an empty list.
std::vector<DictationMetric> recent_metrics(const std::filesystem::path& data_folder,
                                            std::size_t limit);

}  // namespace vo
