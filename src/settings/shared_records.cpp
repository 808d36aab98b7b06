/*
 * Turns the shared records into compact JSON text and reads metrics lines back. The serialize
 * functions pass through compact or compact_list, which start a fresh writer and call the
 * write_json overload for the record's type. Nested records use the same overloads on the same
 * writer, so a usage range or a history row has one form wherever it appears. The order of the
 * write calls is the order of the keys in the text. Reading a metrics line goes the other way,
 * from parsed JSON through the key table to a DictationMetric.
 */
#include "settings/shared_records.h"

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/utf8.h"
#include "settings/record_json.h"

namespace vo::record_json {

using enum Presence;

// The metrics-line reader's key table; `dictation_metric_field` numbers its rows.
template <>
struct RecordFields<DictationMetric> {
  static constexpr std::string_view name = "struct DictationMetric";
  // A row's position is part of the contract: "ts" is field 0 and "delivery" is field 8, so a row
  // inserted in the middle renumbers those after it. The specialization has to stand before the
  // functions below that use it.
  static constexpr FieldRule<DictationMetric> fields[] = {
      field<&DictationMetric::ts>("ts", Required),
      field<&DictationMetric::durationMs>("durationMs", Required),
      field<&DictationMetric::encodeMs>("encodeMs", Required),
      field<&DictationMetric::sttMs>("sttMs", Required),
      field<&DictationMetric::uploadBytes>("uploadBytes", Required),
      field<&DictationMetric::status>("status", Required),
      field<&DictationMetric::model>("model", Required),
      field<&DictationMetric::error>("error", Omittable),
      field<&DictationMetric::delivery>("delivery", Omittable),
  };
};

}  // namespace vo::record_json

namespace vo {
namespace {

using record_json::write_member;

// The overload is picked at compile time from the record type, so a type without a write_json does
// not build.
template <typename Record>
std::string compact(const Record& record) {
  json::Writer writer;
  write_json(writer, record);
  return writer.take();
}

// The loop writes elements only and leaves the commas to the writer. An empty span gives [].
template <typename Record>
std::string compact_list(std::span<const Record> records) {
  json::Writer writer;
  writer.begin_array();
  for (const Record& record : records) write_json(writer, record);
  writer.end_array();
  return writer.take();
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new phase lacks a case. The return
// after it covers a value outside the enumeration, such as one cast from an integer.
std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::Idle:
      return "idle";
    case Phase::Recording:
      return "recording";
    case Phase::Processing:
      return "processing";
  }
  return "idle";
}

void write_json(json::Writer& writer, const VocabLearned& learned) {
  writer.begin_object();
  write_member(writer, "term", learned.term);
  write_member(writer, "misspelling", learned.misspelling);
  writer.end_object();
}

void write_json(json::Writer& writer, Phase phase) {
  writer.string(phase_text(phase));
}

void write_json(json::Writer& writer, const StatusEvent& event) {
  writer.begin_object();
  // After key the writer needs exactly one value, which the Phase overload supplies as a string.
  writer.key("phase");
  write_json(writer, event.phase);
  write_member(writer, "message", event.message);
  writer.end_object();
}

void write_json(json::Writer& writer, const OverlayState& state) {
  writer.begin_object();
  // The phase is already text here and is written unchanged, because display-only phases have no
  // Phase value to convert from.
  write_member(writer, "phase", state.phase);
  write_member(writer, "message", state.message);
  write_member(writer, "recordSource", state.recordSource);
  writer.end_object();
}

void write_json(json::Writer& writer, const DictationMetric& metric) {
  // Written through record_json and not member by member, since an absent error or delivery must
  // leave no key behind, whereas write_member on an optional writes null, as in TranscriptRow.
  record_json::write_value(writer, metric);
}

void write_json(json::Writer& writer, const UsageRange& range) {
  writer.begin_object();
  write_member(writer, "words", range.words);
  write_member(writer, "dictations", range.dictations);
  write_member(writer, "failed", range.failed);
  write_member(writer, "minutes", range.minutes);
  write_member(writer, "costUsd", range.costUsd);
  write_member(writer, "sttCostUsd", range.sttCostUsd);
  write_member(writer, "polishCostUsd", range.polishCostUsd);
  writer.end_object();
}

void write_json(json::Writer& writer, const UsageStats& stats) {
  writer.begin_object();
  // Each range becomes an object of its own under its key, as in
  // {"day":{"words":12,...},"week":{...}}, while the labels and averages stay at the outer level.
  writer.key("day");
  write_json(writer, stats.day);
  writer.key("week");
  write_json(writer, stats.week);
  writer.key("month");
  write_json(writer, stats.month);
  writer.key("all");
  write_json(writer, stats.all);
  write_member(writer, "dayLabel", stats.dayLabel);
  write_member(writer, "weekLabel", stats.weekLabel);
  write_member(writer, "monthLabel", stats.monthLabel);
  write_member(writer, "activeDays", stats.activeDays);
  write_member(writer, "rangeLabel", stats.rangeLabel);
  write_member(writer, "avgDailyCostUsd", stats.avgDailyCostUsd);
  write_member(writer, "projectedMonthCostUsd", stats.projectedMonthCostUsd);
  writer.end_object();
}

// The set of keys is the same for every row, because absent optionals become null. canRetry is
// copied as the record holds it; no file is looked up here.
void write_json(json::Writer& writer, const TranscriptRow& row) {
  writer.begin_object();
  write_member(writer, "id", row.id);
  write_member(writer, "createdAt", row.createdAt);
  write_member(writer, "text", row.text);
  write_member(writer, "durationMs", row.durationMs);
  write_member(writer, "model", row.model);
  write_member(writer, "language", row.language);
  write_member(writer, "source", row.source);
  write_member(writer, "bytes", row.bytes);
  write_member(writer, "status", row.status);
  write_member(writer, "error", row.error);
  write_member(writer, "audioPath", row.audioPath);
  write_member(writer, "canRetry", row.canRetry);
  writer.end_object();
}

void write_json(json::Writer& writer, const HistoryPage& page) {
  writer.begin_object();
  writer.key("rows");
  writer.begin_array();
  for (const TranscriptRow& row : page.rows) write_json(writer, row);
  writer.end_array();
  // The total comes from the record and is not counted from the rows: a page of 20 rows out of 57
  // matches writes 57. An empty page still writes "rows" as [].
  write_member(writer, "total", page.total);
  writer.end_object();
}

std::string serialize_vocab_learned(const VocabLearned& learned) {
  return compact(learned);
}

std::string serialize_vocab_learned_list(std::span<const VocabLearned> learned) {
  return compact_list(learned);
}

std::string serialize_status_event(const StatusEvent& event) {
  return compact(event);
}

std::string serialize_overlay_state(const OverlayState& state) {
  return compact(state);
}

std::string serialize_phase(Phase phase) {
  return compact(phase);
}

std::string serialize_dictation_metric(const DictationMetric& metric) {
  return compact(metric);
}

std::string serialize_dictation_metrics(std::span<const DictationMetric> metrics) {
  return compact_list(metrics);
}

std::string serialize_usage_stats(const UsageStats& stats) {
  return compact(stats);
}

std::string serialize_transcript_row(const TranscriptRow& row) {
  return compact(row);
}

std::string serialize_history_page(const HistoryPage& page) {
  return compact(page);
}

// Walks the same table that describes the record, so the number returned fits its rows. "encodeMs"
// gives 2, while "encodems" gives none.
std::optional<std::size_t> dictation_metric_field(std::string_view key) {
  const auto& fields = record_json::RecordFields<DictationMetric>::fields;
  for (std::size_t index = 0; index < std::size(fields); ++index) {
    if (fields[index].key == key) return index;
  }
  return std::nullopt;
}

Result<DictationMetric> read_dictation_metric(std::string_view line) {
  auto value = json::parse(line);
  // Text that is not JSON ends here with the parser's own error; valid JSON of the wrong shape
  // fails in read_record below.
  if (!value) return fail(std::move(value.error()));
  return record_json::read_record<DictationMetric>(*value, record_json::ReadSource{line});
}

// One offset serves both texts, which works because it moves only past characters whose bytes are
// equal. For "café" and "cafe" the first three characters match, then "é" has two bytes against
// one, and the result is 3.
std::size_t common_prefix_len(std::string_view a, std::string_view b) {
  std::size_t count = 0;
  std::size_t at = 0;  // both texts agree byte for byte before this offset
  while (at < a.size() && at < b.size()) {
    const DecodedChar from_a = decode_utf8_at(a, at);
    const DecodedChar from_b = decode_utf8_at(b, at);
    // Comparing the bytes and not the decoded values keeps two different malformed sequences from
    // counting as equal, whatever they decode to. Equal lengths also let a single step advance
    // both texts.
    if (from_a.byte_length != from_b.byte_length ||
        a.substr(at, from_a.byte_length) != b.substr(at, from_b.byte_length)) {
      break;
    }
    at += from_a.byte_length;
    ++count;
  }
  return count;
}

}  // namespace vo
