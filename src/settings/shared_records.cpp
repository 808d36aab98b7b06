#include "settings/shared_records.h"

// Placeholder bodies so that dependants can link while the JSON forms are written.

namespace vo {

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

std::string serialize_vocab_learned(const VocabLearned&) {
  return {};
}
std::string serialize_vocab_learned_list(std::span<const VocabLearned>) {
  return {};
}
std::string serialize_status_event(const StatusEvent&) {
  return {};
}
std::string serialize_overlay_state(const OverlayState&) {
  return {};
}
std::string serialize_phase(Phase) {
  return {};
}
std::string serialize_dictation_metric(const DictationMetric&) {
  return {};
}
std::string serialize_dictation_metrics(std::span<const DictationMetric>) {
  return {};
}
std::string serialize_usage_stats(const UsageStats&) {
  return {};
}
std::string serialize_transcript_row(const TranscriptRow&) {
  return {};
}
std::string serialize_history_page(const HistoryPage&) {
  return {};
}

void write_json(json::Writer&, const VocabLearned&) {}
void write_json(json::Writer&, const StatusEvent&) {}
void write_json(json::Writer&, const OverlayState&) {}
void write_json(json::Writer&, Phase) {}
void write_json(json::Writer&, const DictationMetric&) {}
void write_json(json::Writer&, const UsageRange&) {}
void write_json(json::Writer&, const UsageStats&) {}
void write_json(json::Writer&, const TranscriptRow&) {}
void write_json(json::Writer&, const HistoryPage&) {}

std::optional<std::size_t> dictation_metric_field(std::string_view) {
  return std::nullopt;
}
Result<DictationMetric> read_dictation_metric(std::string_view) {
  return fail("not yet");
}
std::size_t common_prefix_len(std::string_view, std::string_view) {
  return 0;
}

}  // namespace vo
