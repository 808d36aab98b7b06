// The two readers of a transcription reply on any body. A streamed reply reads the same however
// it is cut into pieces (whole, at the points the input chooses, byte by byte), also when an
// error event stops the reading part way. A verbose reply reads the same with or without an
// explicit UTF-8 charset, and an accepted transcript is valid UTF-8 with no blank at either end.

#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"
#include "fuzz_support.h"
#include "speech/transcribe/stt_replies.h"

namespace {

using vo::fuzz::check;

// Feeds the pieces in order until the reader stops the transfer.
vo::TranscriptionOutcome read_in_pieces(const std::vector<std::string_view>& pieces,
                                        std::string_view prompt) {
  vo::StreamedReplyReader reader;
  for (std::string_view piece : pieces) {
    if (!reader.feed(piece)) break;
  }
  return reader.finish(prompt);
}

void check_outcome(const vo::TranscriptionOutcome& outcome) {
  check(outcome.ok == outcome.text.has_value() && outcome.ok != outcome.error.has_value(),
        "an outcome has a text exactly when it is ok, an error exactly when not");
  if (!outcome.text) return;
  check(vo::is_valid_utf8(*outcome.text), "the transcript is valid UTF-8");
  check(vo::trim_white_space(*outcome.text) == *outcome.text, "the transcript is trimmed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vo::fuzz::Input input(data, size);
  const std::uint8_t cuts = input.byte() % 8;
  std::vector<std::size_t> cut_points;
  for (int i = 0; i < cuts; ++i) cut_points.push_back(input.byte() | (input.byte() << 8));
  const std::string prompt(vo::trim_white_space(input.line()));
  const std::string_view body = input.rest();

  const vo::TranscriptionOutcome whole = read_in_pieces({body}, prompt);
  check_outcome(whole);

  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t point : cut_points) {
    const std::size_t end = std::max(start, std::min(point % (body.size() + 1), body.size()));
    pieces.push_back(body.substr(start, end - start));
    start = end;
  }
  pieces.push_back(body.substr(start));
  check(read_in_pieces(pieces, prompt) == whole, "a reply cut anywhere reads the same");

  if (body.size() <= 4096) {
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(body.substr(i, 1));
    check(read_in_pieces(bytes, prompt) == whole, "a reply fed byte by byte reads the same");
  }

  vo::CollectedReply reply;
  reply.head = vo::ReplyHead{200, {}, "application/json"};
  reply.body = std::string(body);
  const vo::TranscriptionOutcome verbose = vo::read_verbose_reply(reply, prompt);
  check_outcome(verbose);
  reply.head->content_type = "application/json; charset=utf-8";
  check(vo::read_verbose_reply(reply, prompt) == verbose, "UTF-8 is the default charset");
  return 0;
}
