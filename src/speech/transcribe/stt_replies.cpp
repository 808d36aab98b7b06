/*
 * Turns the body of a successful reply into a `TranscriptionOutcome`, along two paths. A streamed
 * body goes through `feed`; `take_line` parses each complete line and records deltas, a final text
 * or an error, and `finish` chooses among them once the body has ended. A verbose body is
 * collected first and parsed in one go. Both paths send their text through `reject_non_speech`.
 */
#include "speech/transcribe/stt_replies.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "net/http_text.h"
#include "speech/transcribe/stt_reply_records.h"

namespace vo {
namespace {

constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kDoneMarker = "[DONE]";
constexpr std::string_view kErrorType = "error";
constexpr std::string_view kDeltaType = "transcript.text.delta";
constexpr std::string_view kDoneType = "transcript.text.done";

}  // namespace

namespace record_json {

// The parser keeps whole numbers apart from fractions, so a duration written as 3 needs its own
// cases beside 3.0.
Status read_value(const json::Value& value, std::optional<double>& out, const ReadSource& source) {
  switch (value.kind) {
    case json::Kind::Null:
      out.reset();
      return ok();
    case json::Kind::Float:
      out = value.floating;
      return ok();
    case json::Kind::Unsigned:
      out = static_cast<double>(value.unsigned_integer);
      return ok();
    case json::Kind::Integer:
      out = static_cast<double>(value.integer);
      return ok();
    default:
      return source.fail(invalid_type(value, "f64"), value.offset);
  }
}

}  // namespace record_json

bool StreamedReplyReader::feed(std::string_view bytes) {
  if (error_) return false;
  line_buffer_.append(bytes);
  // A line feed byte never occurs inside a multi-byte UTF-8 sequence, so cutting the raw bytes
  // there keeps every character whole however the pieces were split.
  std::size_t start = 0;
  // With "ab\ncd" buffered, "ab" is taken and `start` becomes 3; the erase below then leaves "cd"
  // for the next piece. Erasing waits until the loop is done because each line is a view into the
  // buffer.
  for (std::size_t end; (end = line_buffer_.find('\n', start)) != std::string::npos;
       start = end + 1) {
    take_line(std::string_view(line_buffer_).substr(start, end - start));
    if (error_) break;
  }
  line_buffer_.erase(0, start);
  return !error_;
}

void StreamedReplyReader::take_line(std::string_view raw_line) {
  if (raw_line.ends_with('\r')) raw_line.remove_suffix(1);
  const std::string decoded = to_valid_utf8_lossy(raw_line);
  const std::string_view line = trim_white_space(decoded);
  if (line.empty() || line.starts_with(':')) return;
  // The prefix is optional: a bare JSON line is read like a "data:" one. Other stream fields, such
  // as "event: x", are no JSON and drop out at the parse.
  const std::string_view payload =
      line.starts_with(kDataPrefix) ? trim_white_space(line.substr(kDataPrefix.size())) : line;
  if (payload == kDoneMarker) return;
  Result<StreamEvent> event = read_reply_record<StreamEvent>(payload);
  if (!event || !event->type) return;  // not an event of ours: skipped without a word

  if (*event->type == kErrorType) {
    // An error event with an empty text would leave the user with an empty message.
    const bool has_text = event->text && !trim_white_space(*event->text).empty();
    error_ = has_text ? *event->text : std::string(kStreamError);
  } else if (*event->type == kDeltaType && event->delta) {
    // An empty delta must not use up the first-delta log line.
    if (event->delta->empty()) return;
    if (first_delta_) {
      first_delta_ = false;
      log_info("{}", kFirstDeltaLogLine);
    }
    delta_text_ += *event->delta;
  } else if (*event->type == kDoneType && event->text) {
    final_text_ = std::move(event->text);
  }
}

TranscriptionOutcome StreamedReplyReader::finish(std::string_view prompt) const {
  // An error outranks text that had already arrived.
  if (error_) return TranscriptionOutcome::rejected(*error_, std::nullopt);
  // A final text wins over the joined deltas even when it is empty; the deltas count only if no
  // done event brought a text.
  return reject_non_speech(final_text_.value_or(delta_text_), prompt, std::nullopt);
}

TranscriptionOutcome StreamedReplyReader::read_failure(std::string_view failure) {
  return TranscriptionOutcome::rejected(fmt::format("{}: {}", kStreamError, failure), std::nullopt);
}

TranscriptionOutcome read_verbose_reply(const CollectedReply& reply, std::string_view prompt) {
  if (reply.error) {
    return TranscriptionOutcome::rejected(
        fmt::format("Failed to read response: {}", reply.error->text), std::nullopt);
  }
  const std::string text =
      reply_body_text(reply.body, reply.head ? std::string_view(reply.head->content_type) : "");
  Result<WhisperResponse> response = read_reply_record<WhisperResponse>(text);
  if (!response) {
    return TranscriptionOutcome::rejected(
        fmt::format("Bad JSON from Whisper: {}", response.error()), std::nullopt);
  }
  // A reply without `text` is treated as empty, which the filter turns into "No speech detected"
  // while the duration is kept.
  return reject_non_speech(response->text.value_or(""), prompt, response->duration);
}

}  // namespace vo
