#pragma once
// An HTTP client on libcurl: requests go to one base address and reuse pooled keep-alive
// connections. Transcription and polish share one per process (`http_client`); the account code
// builds its own.
//
// Threading: `HttpClient::send` may be called from any number of threads at once; each call
// blocks its thread until the reply has been read or the request failed, so call it from a worker
// thread, never from the main thread. Reply callbacks run on the calling thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace vo {

struct HttpClientSettings {
  // Scheme, host and optional port (and path prefix), without a trailing slash.
  std::string base_url;
  // Total limit of a request that sets none of its own: from connecting until the whole body has
  // been read.
  std::chrono::milliseconds default_time_limit{std::chrono::seconds(120)};
  // Limit of connecting alone (name lookup and TLS included); none: only the total limit applies.
  std::optional<std::chrono::milliseconds> connect_time_limit;
  // Pooled connections idle for longer than this are closed instead of reused.
  std::chrono::seconds idle_connection_timeout{90};
  // All requests of one client go to one host, so this bounds the idle connections per host.
  std::size_t max_idle_connections = 4;
  // Upper bound on every request's time limit. The program leaves it empty; tests set it so a
  // stalled reply fails within a fraction of a second instead of a minute.
  std::optional<std::chrono::milliseconds> time_limit_cap;
  // Whether http_proxy / https_proxy / no_proxy apply, as libcurl does by default. Tests turn it
  // off so a request meant for the loopback fake can never be routed anywhere else.
  bool proxy_from_environment = true;
};

// Initialises libcurl for the process. Call once at start-up before any thread is started;
// later calls do nothing. Building a client calls it as well.
Status init_http_library();

// One part of a multipart/form-data body, sent in the order given.
struct FormPart {
  std::string name;
  std::string value;
  // Large contents (a file's bytes) are borrowed instead of `value` and read in place while the
  // request is sent; they must stay valid until `post` returns.
  std::optional<std::string_view> borrowed_value;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

struct HttpRequest {
  std::string path;  // appended to the base address, e.g. "/v1/audio/transcriptions"
  // Complete header lines ("Name: value"); an empty "Expect:" is always added.
  std::vector<std::string> headers;
  // A multipart/form-data body when not empty; otherwise `body` with `body_content_type`.
  std::vector<FormPart> form;
  std::string body;
  std::string body_content_type;
  // Replaces the client's default total limit for this request.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ReplyHead {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, names as sent
  std::string content_type;                                  // empty when there is none
};

enum class TransportFailure {
  timed_out,      // the request's time limit ran out (connecting included)
  no_connection,  // the host could not be resolved or refused / did not take the connection
  other,
};

struct TransportError {
  TransportFailure kind = TransportFailure::other;
  std::string text;  // libcurl's description, e.g. "Operation timed out after 300 milliseconds"
};

// Called while the reply arrives. `on_head` once, when the status and headers are complete;
// `on_body` for each piece of the body as it comes (any size); return false to stop reading.
// `wants_body`, when set, is asked right after `on_head`: false ends the transfer with the head,
// without waiting for a single byte of the body (reported as a stop by the handler).
struct ReplyHandlers {
  std::function<void(const ReplyHead&)> on_head;
  std::function<bool(std::string_view)> on_body;
  std::function<bool(const ReplyHead&)> wants_body = nullptr;
};

struct TransferResult {
  // Present once a reply's status and headers arrived. Without it, `error` says why no reply came.
  std::optional<ReplyHead> head;
  // A failure of the transfer; with `head` present, reading the body failed part way.
  std::optional<TransportError> error;
  bool stopped_by_handler = false;  // `on_body` or `wants_body` returned false (not an error)
};

struct CollectedReply {
  std::optional<ReplyHead> head;
  std::string body;  // raw bytes as far as they arrived
  std::optional<TransportError> error;
};

class HttpClient {
 public:
  static Result<std::unique_ptr<HttpClient>> create(HttpClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POSTs the request and feeds the reply to the handlers. Blocks until the reply has been read,
  // the handlers stopped it, or the transfer failed.
  TransferResult post(const HttpRequest& request, const ReplyHandlers& handlers);

  // POSTs the request and collects the whole reply body.
  CollectedReply post_and_collect(const HttpRequest& request);

  const HttpClientSettings& settings() const { return settings_; }

 private:
  struct PooledHandle;
  explicit HttpClient(HttpClientSettings settings);
  void* acquire_handle();
  void release_handle(void* handle);

  HttpClientSettings settings_;
  std::mutex pool_mutex_;
  std::vector<PooledHandle> idle_handles_;
};

// Sets the settings the shared client is built with. Must come before the first `http_client()`;
// fails once the client has been built.
Status configure_http_client(HttpClientSettings settings);

// The process's shared client, built on the first call (concurrent first callers wait for that
// one build). A failed build ends the process with "Velmora Ondrel HTTP client" and the error.
HttpClient& http_client();

// The "Authorization: Bearer …" header line for an API key, sent exactly as given (blanks
// included). Fails with kApiKeyControlCharacterError for a key holding a control character (CR,
// LF, NUL, …): libcurl would send it raw and end the header there, or start a new one.
inline constexpr std::string_view kApiKeyControlCharacterError =
    "API key contains a line break or another control character. Open Settings and enter the key "
    "again.";
Result<std::string> bearer_authorization_header(std::string_view api_key);

}  // namespace vo
