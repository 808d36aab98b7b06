// Ready-made replies and reply bodies for the fake OpenAI service.

#include <fmt/format.h>

#include "support/fake_openai_service.h"

namespace vo::test {

// Sets no length; write_reply adds up the pieces for Content-Length unless the reply is chunked.
FakeReply json_reply(int status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body_pieces = {std::move(body)};
  return reply;
}

FakeReply text_reply(int status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  reply.body_pieces = {std::move(body)};
  return reply;
}

// Each non-empty piece goes out as a chunk of its own, with `gap` between pieces, so a test
// decides where the client sees an event cut. The status stays at the default of FakeReply.
FakeReply event_stream_reply(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
  FakeReply reply;
  reply.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  reply.framing = BodyFraming::chunked;
  reply.body_pieces = std::move(pieces);
  reply.delay_between_pieces = gap;
  return reply;
}

// The request is read and recorded, but no byte comes back: write_reply holds the connection until
// the client leaves, the service stops or kMaxStall has passed.
FakeReply stall_before_headers_reply() {
  FakeReply reply;
  reply.send_headers = false;
  reply.end = ReplyEnd::stall;
  return reply;
}

// There are no body pieces, so with `announced` above zero the client gets a complete head and
// then waits for bytes that do not come.
FakeReply stall_after_head_reply(int status, std::size_t announced) {
  FakeReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.announced_length = announced;
  reply.end = ReplyEnd::stall;
  return reply;
}

// No head is written, and serve_connection then closes the socket with a RST.
FakeReply reset_before_headers_reply() {
  FakeReply reply;
  reply.send_headers = false;
  reply.end = ReplyEnd::reset;
  return reply;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      out += fmt::format("\\u{:04x}", byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// The doubled braces are literal ones for fmt, and the empty line at the end closes the event.
// json_string supplies the quotes around the text.
std::string delta_event(std::string_view delta) {
  return fmt::format("data: {{\"type\":\"transcript.text.delta\",\"delta\":{}}}\n\n",
                     json_string(delta));
}

std::string done_event(std::string_view text) {
  return fmt::format("data: {{\"type\":\"transcript.text.done\",\"text\":{}}}\n\n",
                     json_string(text));
}

std::string error_event(std::optional<std::string_view> text) {
  // No text leaves the field out, which differs from an empty text.
  if (!text) return "data: {\"type\":\"error\"}\n\n";
  return fmt::format("data: {{\"type\":\"error\",\"text\":{}}}\n\n", json_string(*text));
}

std::string verbose_json_body(std::string_view text, std::optional<double> duration) {
  std::string body = fmt::format("{{\"task\":\"transcribe\",\"text\":{}", json_string(text));
  if (duration) body += fmt::format(",\"duration\":{}", *duration);
  body += ",\"segments\":[]}";
  return body;
}

std::string chat_completion_body(std::string_view content, int prompt_tokens,
                                 int completion_tokens) {
  return fmt::format(
      "{{\"id\":\"chatcmpl-fake\",\"object\":\"chat.completion\",\"choices\":[{{\"index\":0,"
      "\"message\":{{\"role\":\"assistant\",\"content\":{}}},\"finish_reason\":\"stop\"}}],"
      "\"usage\":{{\"prompt_tokens\":{},\"completion_tokens\":{},\"total_tokens\":{}}}}}",
      json_string(content), prompt_tokens, completion_tokens, prompt_tokens + completion_tokens);
}

// Offsets should ascend; one that does not move past the previous cut is skipped, and one past the
// end is clamped. "abcdef" with offsets 2, 2 and 9 gives "ab" and "cdef".
std::vector<std::string> split_at(std::string_view text, const std::vector<std::size_t>& offsets) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (const std::size_t offset : offsets) {
    const std::size_t end = std::min(offset, text.size());
    if (end <= start) continue;
    pieces.emplace_back(text.substr(start, end - start));
    start = end;
  }
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

// `size` must be above zero, or the loop would not advance. "abcde" by 2 gives "ab", "cd" and "e".
std::vector<std::string> split_every(std::string_view text, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start < text.size(); start += size) {
    pieces.emplace_back(text.substr(start, size));
  }
  return pieces;
}

}  // namespace vo::test
