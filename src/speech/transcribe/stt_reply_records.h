#pragma once
// The JSON records of a transcription reply, read by the strict field-table reader: a repeated
// field fails with "duplicate field `…`", null counts as absent, other keys are ignored.

#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result.h"
#include "settings/record_json.h"

namespace vo {

// A `verbose_json` reply.
struct WhisperResponse {
  std::optional<std::string> text;
  std::optional<double> duration;  // seconds
};

// One event of a streamed reply.
struct StreamEvent {
  std::optional<std::string> type;
  std::optional<std::string> delta;
  std::optional<std::string> text;
};

namespace record_json {

// A number of any kind as a double; null reads as absent.
Status read_value(const json::Value& value, std::optional<double>& out, const ReadSource& source);

template <>
struct RecordFields<WhisperResponse> {
  static constexpr std::string_view name = "struct WhisperResponse";
  static constexpr FieldRule<WhisperResponse> fields[] = {
      field<&WhisperResponse::text>("text", Presence::Omittable),
      field<&WhisperResponse::duration>("duration", Presence::Omittable),
  };
};

template <>
struct RecordFields<StreamEvent> {
  static constexpr std::string_view name = "struct StreamEvent";
  static constexpr FieldRule<StreamEvent> fields[] = {
      field<&StreamEvent::type>("type", Presence::Omittable),
      field<&StreamEvent::delta>("delta", Presence::Omittable),
      field<&StreamEvent::text>("text", Presence::Omittable),
  };
};

}  // namespace record_json

// Parses a whole text as the record; the reader's error text on failure.
template <typename Record>
Result<Record> read_reply_record(std::string_view text) {
  Result<json::Value> value = json::parse(text);
  if (!value) return fail(std::move(value.error()));
  return record_json::read_record<Record>(*value, record_json::ReadSource{text});
}

}  // namespace vo
