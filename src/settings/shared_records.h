#pragma once
// Records that several subsystems exchange as JSON: event payloads, command replies and one line
// of metrics.jsonl. Each is a plain value; its fields are declared in the order in which its JSON
// keys are written. Every writer produces compact JSON and cannot fail; all functions here are
// pure and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vo {

namespace json {
class Writer;
}

// One learned correction: payload of the vocab-learned event, element of the edit reply.
struct VocabLearned {
  std::string term;
  std::string misspelling;

  bool operator==(const VocabLearned&) const = default;
};

// The dictation phase held by the application state.
enum class Phase { Idle, Recording, Processing };

// "idle", "recording" or "processing".
std::string_view phase_text(Phase phase);

// Payload of the status event.
struct StatusEvent {
  Phase phase = Phase::Idle;
  std::string message;

  bool operator==(const StatusEvent&) const = default;
};

// What the status pill shows. `phase` is a display phase: a `phase_text`, or one of the
// display-only phases such as "done", "learned", "empty", "mic_muted", "error". The application
// starts with {"idle", "Ready", none}.
struct OverlayState {
  std::string phase = "idle";
  std::string message = "Ready";
  std::optional<std::string> recordSource;  // "ptt" or "handsfree"

  bool operator==(const OverlayState&) const = default;
};

// Timings and outcome of one dictation or retry; one line of metrics.jsonl. `error` and
// `delivery` are left out of the JSON when absent.
struct DictationMetric {
  std::string ts;  // RFC 3339, UTC
  std::uint64_t durationMs = 0;
  std::uint64_t encodeMs = 0;
  std::uint64_t sttMs = 0;
  std::uint64_t uploadBytes = 0;
  std::string status;  // "ok", "cancelled", "error", "empty", "retry_ok", "retry_error"
  std::string model;
  std::optional<std::string> error;
  std::optional<std::string> delivery;  // "extension", "paste" or "clipboard"

  bool operator==(const DictationMetric&) const = default;
};

// Statistics of one time range.
struct UsageRange {
  std::uint64_t words = 0;
  std::uint64_t dictations = 0;
  std::uint64_t failed = 0;
  double minutes = 0.0;
  double costUsd = 0.0;
  double sttCostUsd = 0.0;
  double polishCostUsd = 0.0;

  bool operator==(const UsageRange&) const = default;
};

// Reply of usage_stats.
struct UsageStats {
  UsageRange day;
  UsageRange week;
  UsageRange month;
  UsageRange all;
  std::string dayLabel;
  std::string weekLabel;
  std::string monthLabel;
  std::uint32_t activeDays = 0;
  std::string rangeLabel;
  double avgDailyCostUsd = 0.0;
  double projectedMonthCostUsd = 0.0;

  bool operator==(const UsageStats&) const = default;
};

// One history entry as the page sees it; absent values are written as null.
struct TranscriptRow {
  std::int64_t id = 0;
  std::string createdAt;  // RFC 3339, UTC, as stored
  std::string text;
  std::optional<std::int64_t> durationMs;
  std::optional<std::string> model;
  std::optional<std::string> language;
  std::optional<std::string> source;  // "ptt" or "handsfree"
  std::optional<std::int64_t> bytes;
  std::string status;
  std::optional<std::string> error;
  std::optional<std::string> audioPath;  // file name inside the audio folder, not a full path
  // Decided by the history store when it reads the row: the audio file named by `audioPath`
  // exists in the audio folder as a regular file.
  bool canRetry = false;

  bool operator==(const TranscriptRow&) const = default;
};

// Reply of list_history: one page of rows and the number of rows matching the search.
struct HistoryPage {
  std::vector<TranscriptRow> rows;
  std::int64_t total = 0;

  bool operator==(const HistoryPage&) const = default;
};

// Compact JSON texts.
std::string serialize_vocab_learned(const VocabLearned& learned);
std::string serialize_vocab_learned_list(std::span<const VocabLearned> learned);
std::string serialize_status_event(const StatusEvent& event);
std::string serialize_overlay_state(const OverlayState& state);
std::string serialize_phase(Phase phase);  // the bare JSON string, quotes included
std::string serialize_dictation_metric(const DictationMetric& metric);  // without the line feed
std::string serialize_dictation_metrics(std::span<const DictationMetric> metrics);
std::string serialize_usage_stats(const UsageStats& stats);
std::string serialize_transcript_row(const TranscriptRow& row);
std::string serialize_history_page(const HistoryPage& page);

// The same forms written into a larger JSON text that the caller is composing.
void write_json(json::Writer& writer, const VocabLearned& learned);
void write_json(json::Writer& writer, const StatusEvent& event);
void write_json(json::Writer& writer, const OverlayState& state);
void write_json(json::Writer& writer, Phase phase);
void write_json(json::Writer& writer, const DictationMetric& metric);
void write_json(json::Writer& writer, const UsageRange& range);
void write_json(json::Writer& writer, const UsageStats& stats);
void write_json(json::Writer& writer, const TranscriptRow& row);
void write_json(json::Writer& writer, const HistoryPage& page);

// The field number (0 to 8, in declaration order of DictationMetric) of a metrics-line key, or
// none for any other key (such a member is skipped). Keys match byte for byte.
std::optional<std::size_t> dictation_metric_field(std::string_view key);

// Reads one line of metrics.jsonl (without its line feed): an object with the keys above or an
// array of the nine values in field order. Repeated keys, a missing required key and values of
// the wrong kind fail; `error` and `delivery` may be missing or null.
Result<DictationMetric> read_dictation_metric(std::string_view line);

// Number of leading characters (Unicode scalar values, not bytes) the two texts share, compared
// exactly.
std::size_t common_prefix_len(std::string_view a, std::string_view b);

}  // namespace vo
