#pragma once
// The two readers of a successful transcription reply: the stream of server-sent events that
// models without "whisper" in their name answer with, and the one `verbose_json` document of the
// whisper models. Used inside `transcribe_audio`; separate so that tests can feed them bytes.

#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "speech/transcribe/stt.h"

namespace vo {

inline constexpr std::string_view kFirstDeltaLogLine = "Velmora Ondrel STT: first delta";

// Reads a streamed reply piece by piece, whatever the pieces' sizes: lines are cut at line feeds
// in the raw bytes and only then decoded, so a character split between two pieces stays whole.
class StreamedReplyReader {
 public:
  // Takes the next piece of the body. False once an event of type "error" ended the reading; the
  // caller then stops the transfer.
  bool feed(std::string_view bytes);
  // The outcome once the body has ended (or an error event stopped it). Text after the last line
  // feed is discarded. `prompt` is the request's trimmed prompt, for the no-speech filter.
  TranscriptionOutcome finish(std::string_view prompt) const;
  // The outcome when reading a piece failed, with the failure's text.
  static TranscriptionOutcome read_failure(std::string_view failure);

 private:
  void take_line(std::string_view raw_line);

  std::string line_buffer_;  // raw bytes after the last line feed
  std::string delta_text_;
  std::optional<std::string> final_text_;
  std::optional<std::string> error_;  // set by an error event
  bool first_delta_ = true;
};

// Reads a whole `verbose_json` reply: its body as text (UTF-8 unless the content type names
// another character set), then `text` and `duration`. A body that failed part way, or that is no
// `WhisperResponse`, gives a failed outcome without a duration.
TranscriptionOutcome read_verbose_reply(const CollectedReply& reply, std::string_view prompt);

}  // namespace vo
