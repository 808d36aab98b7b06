#pragma once
// A fake of the OpenAI API for tests: a real HTTP/1.1 server on 127.0.0.1 on a free port, started
// by the test itself. It answers /v1/audio/transcriptions and /v1/chat/completions (any path, in
// fact) with scripted replies, and records every request it read: headers in order, the raw body,
// the multipart fields in order with their file names and content types, and the uploaded audio
// decoded (MP3 through libmpg123, or WAV).
//
// Replies come from a queue per path (one reply per request, in order), else from a responder
// callback for that path, which sees the recorded request (its decoded audio included) and so can
// derive its answer from what was sent. A path with neither gets a 500 that says so.
//
// Each connection is served on its own thread, keep-alive included, so concurrent requests work.
// Every wait of the fake is bounded (a stall lasts at most `kMaxStall`) and `stop()` (or the
// destructor) ends all of them at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vo::test {

inline constexpr std::string_view kTranscriptionsPath = "/v1/audio/transcriptions";
inline constexpr std::string_view kChatCompletionsPath = "/v1/chat/completions";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
  std::string name;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
  HeaderList headers;  // the part's own headers, in order
  std::string data;
};

// Audio as the fake heard it.
struct DecodedAudio {
  std::string format;  // "mp3" or "wav"
  long sample_rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved when there is more than one channel
  double duration_seconds() const;
};

struct RecordedRequest {
  std::size_t index = 0;  // arrival order over the fake's lifetime, from 0
  std::chrono::steady_clock::time_point received_at;
  std::string method;
  std::string path;  // the request target as sent
  std::string version;
  HeaderList headers;
  std::string body;  // after any chunked transfer coding is removed

  // multipart/form-data bodies only: the fields in the order they were sent.
  std::vector<MultipartPart> parts;
  std::optional<std::string> multipart_error;  // why a multipart body could not be read
  // The "file" field decoded, when it held MP3 or WAV audio.
  std::optional<DecodedAudio> audio;
  std::optional<std::string> audio_error;

  // The first header of that name (case-insensitive); empty when absent.
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
  const MultipartPart* part(std::string_view name) const;
  // The value of a text field; empty when absent.
  std::optional<std::string> field(std::string_view name) const;
  std::vector<std::string> part_names() const;
};

// How a reply ends once its body pieces are written.
enum class ReplyEnd {
  complete,  // the body is finished properly (chunked terminator, or the full Content-Length)
  stall,     // nothing more is written; the connection stays open until the client leaves
  close,     // the connection is closed (FIN) before the body is finished
  reset,     // the connection is reset (RST): an abrupt close
};

enum class BodyFraming {
  content_length,  // Content-Length of all pieces together
  chunked,         // one HTTP chunk per piece, so the client sees the pieces as they come
};

struct FakeReply {
  int status = 200;
  std::string reason;  // empty: the standard phrase (or "Status" for odd codes)
  HeaderList headers;  // Content-Length / Transfer-Encoding are added from `framing`
  BodyFraming framing = BodyFraming::content_length;
  std::vector<std::string> body_pieces;
  // false: not even the status line is written; `end` says what happens instead.
  bool send_headers = true;
  ReplyEnd end = ReplyEnd::complete;
  std::chrono::milliseconds delay_before_headers{0};
  std::chrono::milliseconds delay_between_pieces{0};
  // The Content-Length announced instead of the pieces' own (content_length framing only).
  std::optional<std::size_t> announced_length;
};

using Responder = std::function<FakeReply(const RecordedRequest&)>;

// A complete reply with a JSON body.
FakeReply json_reply(int status, std::string body);
// A complete reply with a plain-text body.
FakeReply text_reply(int status, std::string body);
// A 200 text/event-stream reply written piece by piece as HTTP chunks, `gap` apart.
FakeReply event_stream_reply(std::vector<std::string> pieces,
                             std::chrono::milliseconds gap = std::chrono::milliseconds(0));
// Nothing is written at all; the connection is held open.
FakeReply stall_before_headers_reply();
// The connection is reset before anything is written.
FakeReply reset_before_headers_reply();
// The head of a reply whose Content-Length announces `announced` bytes, then nothing more; the
// connection is held open.
FakeReply stall_after_head_reply(int status, std::size_t announced);

// Server-sent event lines of the streamed transcription, each ending in "\n\n".
std::string delta_event(std::string_view delta);
std::string done_event(std::string_view text);
std::string error_event(std::optional<std::string_view> text);
inline constexpr std::string_view kDoneMarker = "data: [DONE]\n\n";
// Quotes a text as a JSON string (UTF-8 passes through).
std::string json_string(std::string_view text);
// A verbose_json transcription body.
std::string verbose_json_body(std::string_view text, std::optional<double> duration);
// A chat-completion body with one choice.
std::string chat_completion_body(std::string_view content, int prompt_tokens,
                                 int completion_tokens);

// `text` cut at the given byte offsets (ascending), e.g. mid-line or mid-character.
std::vector<std::string> split_at(std::string_view text, const std::vector<std::size_t>& offsets);
// `text` cut into pieces of `size` bytes (the last may be shorter).
std::vector<std::string> split_every(std::string_view text, std::size_t size);

class FakeOpenAiService {
 public:
  static constexpr std::chrono::seconds kMaxStall{30};

  // Listens on 127.0.0.1 on a port the system picks. Throws std::runtime_error when it cannot.
  FakeOpenAiService();
  ~FakeOpenAiService();
  FakeOpenAiService(const FakeOpenAiService&) = delete;
  FakeOpenAiService& operator=(const FakeOpenAiService&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // The reply to the next request for `path` that finds the queue not empty.
  void enqueue(std::string_view path, FakeReply reply);
  // Answers requests for `path` when its queue is empty. Called on a connection's thread, maybe
  // on several at once.
  void set_responder(std::string_view path, Responder responder);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits up to `timeout` until at least `count` requests have been recorded.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // TCP connections accepted so far (keep-alive reuse shows as fewer connections than requests).
  std::size_t connection_count() const { return connections_accepted_.load(); }

  // Stops listening, ends every stall and delay, and closes every connection. Idempotent.
  void stop();

 private:
  void accept_loop();
  void serve_connection(int fd);
  FakeReply reply_for(const RecordedRequest& request);
  bool write_reply(int fd, const FakeReply& reply);
  // Sleeps up to `duration`; false when the fake is stopping.
  bool pause(std::chrono::milliseconds duration);
  // Holds the connection until the client closes it, the fake stops, or kMaxStall passes.
  void hold_until_client_leaves(int fd);

  int listen_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd that becomes readable when the fake stops
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_accepted_{0};
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable request_recorded_;
  std::map<std::string, std::deque<FakeReply>, std::less<>> queued_;
  std::map<std::string, Responder, std::less<>> responders_;
  std::vector<std::shared_ptr<const RecordedRequest>> requests_;  // shared: recorded without a copy
  std::set<int> open_fds_;
  std::vector<std::thread> connection_threads_;
  bool stopped_ = false;
};

// Decodes MP3 (libmpg123) or WAV (16-bit PCM) bytes; an error text when they are neither.
struct AudioDecodeResult {
  std::optional<DecodedAudio> audio;
  std::string error;
};
AudioDecodeResult decode_audio(std::string_view bytes);

}  // namespace vo::test
