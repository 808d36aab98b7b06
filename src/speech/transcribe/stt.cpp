#include "speech/transcribe/stt.h"

#include <fmt/format.h>

#include "common/log.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "net/http_text.h"
#include "net/media_type.h"
#include "speech/transcribe/stt_replies.h"
#include "speech/transcribe/stt_request.h"

namespace vo {
namespace {

// An error reply is shown cut to 200 bytes; keeping more of a huge body would only cost memory.
constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;
constexpr std::uint64_t kErrorBodyShownBytes = 200;

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

// Why no reply arrived. The time limit is tested first: it also covers connecting.
std::string transport_failure_text(const std::optional<TransportError>& error) {
  if (!error) return fmt::format("Network error: {}", "no reply");
  switch (error->kind) {
    case TransportFailure::timed_out:
      return std::string(kTranscriptionTimedOut);
    case TransportFailure::no_connection:
      return std::string(kCouldNotReachOpenAi);
    case TransportFailure::other:
      break;
  }
  return fmt::format("Network error: {}", error->text);
}

std::string status_failure_text(int status, std::string_view body_text) {
  if (status == 429) return std::string(kRateLimited);
  if (status == 401) return std::string(kInvalidApiKey);
  return fmt::format("OpenAI error ({}): {}", http_status_text(status),
                     truncate_for_log(body_text, kErrorBodyShownBytes));
}

}  // namespace

Result<TranscriptionOutcome> transcribe_audio(const TranscriptionRequest& request) {
  return transcribe_audio(http_client(), request);
}

Result<TranscriptionOutcome> transcribe_audio(HttpClient& client,
                                              const TranscriptionRequest& request) {
  Result<std::string> authorization = check_transcription_guards(request);
  if (!authorization) return fail(std::move(authorization.error()));
  const auto started = std::chrono::steady_clock::now();
  Result<PreparedTranscription> prepared =
      build_transcription_request(request, std::move(*authorization));
  if (!prepared) return fail(std::move(prepared.error()));

  bool success = false;
  // A server that does not stream answers a streamed request with the whole document.
  bool read_as_stream = prepared->streamed;
  StreamedReplyReader stream_reader;
  std::string body;  // a verbose reply, or the body of an error status
  ReplyHandlers handlers;
  handlers.on_head = [&](const ReplyHead& head) {
    success = is_success(head.status);
    if (is_json_media_type(head.content_type)) read_as_stream = false;
  };
  handlers.on_body = [&](std::string_view piece) {
    if (success && read_as_stream) return stream_reader.feed(piece);
    if (!success) {
      piece = piece.substr(0, kMaxErrorBodyBytes - std::min(body.size(), kMaxErrorBodyBytes));
    }
    body.append(piece);
    return true;
  };
  TransferResult transfer = client.post(prepared->http, handlers);

  if (!transfer.head) return fail(transport_failure_text(transfer.error));
  if (!is_success(transfer.head->status)) {
    // A body that failed to arrive whole counts as empty.
    const std::string body_text =
        transfer.error ? std::string() : reply_body_text(body, transfer.head->content_type);
    return fail(status_failure_text(transfer.head->status, body_text));
  }

  TranscriptionOutcome outcome;
  if (read_as_stream) {
    outcome = transfer.error ? StreamedReplyReader::read_failure(transfer.error->text)
                             : stream_reader.finish(prepared->trimmed_prompt);
  } else {
    const CollectedReply reply{transfer.head, std::move(body), transfer.error};
    outcome = read_verbose_reply(reply, prepared->trimmed_prompt);
  }

  // English was asked for, yet the text is mostly Arabic script: what models produce from noise.
  if (outcome.ok && outcome.text && is_english(prepared->language) &&
      !latin_ratio_ok(*outcome.text)) {
    outcome = TranscriptionOutcome::rejected(std::string(kNoSpeechDetected), outcome.duration_s);
  }

  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
  log_info("Velmora Ondrel STT: {} in {}ms (stream={}, lang={})", outcome.ok ? "ok" : "err",
           elapsed_ms, prepared->streamed ? "true" : "false", prepared->language);
  return outcome;
}

}  // namespace vo
