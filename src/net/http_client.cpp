/*
 * Sends POST requests through libcurl and hands each reply to callbacks as it arrives. A request
 * takes an easy handle from a mutex-guarded pool, sets it up afresh, runs the transfer on the
 * calling thread and gives the handle back so its connection can be reused. Meanwhile libcurl
 * calls C functions that assemble the reply head, pass on body pieces and record why they stopped;
 * that record and libcurl's code then become one result. The process-wide client is built on first
 * use from settings that have to be stored before then.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "common/log.h"
#include "common/unicode.h"

namespace vo {

// A handle sits in the pool only while no request uses it. Handles are appended on release, so the
// vector runs from longest idle to most recently used.
struct HttpClient::PooledHandle {
  CURL* handle = nullptr;
  std::chrono::steady_clock::time_point idle_since;
};

namespace {

// State of one transfer, reached from libcurl's C callbacks.
struct Transfer {
  const ReplyHandlers* handlers = nullptr;
  CURL* handle = nullptr;
  // Headers gather here until the blank line; the next status line discards them, so an interim
  // response leaves nothing behind in the final head.
  ReplyHead pending_head;
  // Set once a final status (200 or above) and its headers are complete; still empty after the
  // transfer if no such reply came.
  std::optional<ReplyHead> head;
  // Tells a stop the handler asked for from a real write error, since libcurl reports
  // CURLE_WRITE_ERROR for both.
  bool stopped_by_handler = false;
  std::optional<std::string> callback_failure;  // an exception thrown by a handler
};

std::pair<std::string, std::string> split_header_line(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {std::string(line), {}};
  return {std::string(line.substr(0, colon)),
          std::string(trim_ascii_blanks(line.substr(colon + 1)))};
}

// libcurl calls this once per header line of every response it reads, informational (1xx) ones
// included; the blank line ends a response's headers.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Handlers are C++ code called from inside libcurl's C frames, which an exception must not
  // unwind through. It is caught here, kept as text, and reported by `post` once libcurl has
  // returned.
  try {
    if (line.starts_with("HTTP/")) {
      transfer->pending_head = ReplyHead{};
      return length;
    }
    if (!line.empty()) {
      auto header = split_header_line(line);
      if (equals_ignore_ascii_case(header.first, "content-type")) {
        transfer->pending_head.content_type = header.second;
      }
      transfer->pending_head.headers.push_back(std::move(header));
      return length;
    }
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;  // an interim response; the real one follows
    transfer->pending_head.status = static_cast<int>(status);
    // Stored before the handlers run, so the caller still gets the head when one of them stops the
    // transfer or throws.
    transfer->head = std::move(transfer->pending_head);
    if (transfer->handlers->on_head) transfer->handlers->on_head(*transfer->head);
    if (transfer->handlers->wants_body && !transfer->handlers->wants_body(*transfer->head)) {
      transfer->stopped_by_handler = true;
      return 0;  // libcurl ends the transfer here with CURLE_WRITE_ERROR
    }
    return length;
  } catch (const std::exception& error) {
    transfer->callback_failure = error.what();
    return 0;
  }
}

// Receives the body in pieces of whatever size libcurl has read. Without an `on_body` handler the
// bytes are reported as consumed and dropped, which lets the transfer run to its normal end.
std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer->handlers->on_body) return length;
  try {
    if (transfer->handlers->on_body(std::string_view(data, length))) return length;
    transfer->stopped_by_handler = true;
  } catch (const std::exception& error) {
    transfer->callback_failure = error.what();
  }
  return 0;  // anything but `length` makes libcurl stop with CURLE_WRITE_ERROR
}

// A connect attempt that runs out of time also arrives as CURLE_OPERATION_TIMEDOUT, so it counts
// as `timed_out` and not as `no_connection`.
TransportFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::timed_out;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportFailure::no_connection;
    default:
      return TransportFailure::other;
  }
}

// A form part's borrowed bytes, read by libcurl through callbacks instead of being copied.
struct BorrowedBytes {
  std::string_view data;
  std::size_t position = 0;
};

// Copies at most what is left and advances the position. For 10 bytes and a 4-byte buffer the
// calls return 4, 4, 2 and then 0, which libcurl takes as the end of the data.
std::size_t read_borrowed(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* bytes = static_cast<BorrowedBytes*>(user);
  const std::size_t length = std::min(size * count, bytes->data.size() - bytes->position);
  std::memcpy(buffer, bytes->data.data() + bytes->position, length);
  bytes->position += length;
  return length;
}

// libcurl rewinds a body to send it again, e.g. when a pooled connection turned out closed.
int seek_borrowed(void* user, curl_off_t offset, int origin) {
  // SEEK_SET keeps the base at 0. With 100 bytes and position 40, SEEK_CUR with offset 5 gives 45
  // and SEEK_END with offset -10 gives 90. The end itself (100) is a valid target; anything
  // outside 0 to 100 fails and leaves the position alone.
  auto* bytes = static_cast<BorrowedBytes*>(user);
  curl_off_t base = 0;
  if (origin == SEEK_CUR) base = static_cast<curl_off_t>(bytes->position);
  if (origin == SEEK_END) base = static_cast<curl_off_t>(bytes->data.size());
  const curl_off_t target = base + offset;
  if (target < 0 || target > static_cast<curl_off_t>(bytes->data.size())) {
    return CURL_SEEKFUNC_FAIL;
  }
  bytes->position = static_cast<std::size_t>(target);
  return CURL_SEEKFUNC_OK;
}

// Frees what one request handed to libcurl, whatever way the request ends.
struct RequestResources {
  curl_slist* headers = nullptr;
  curl_mime* form = nullptr;
  // libcurl holds raw pointers to these objects, so each is allocated on its own: growing the
  // vector moves the owners but not the objects. The destructor body frees the form before this
  // member goes away.
  std::vector<std::unique_ptr<BorrowedBytes>> borrowed;
  ~RequestResources() {
    curl_slist_free_all(headers);
    curl_mime_free(form);
  }
};

Status add_header(RequestResources& resources, const std::string& line) {
  // curl_slist_append copies the string, so a temporary line is fine. On failure it returns null
  // and leaves the old list intact, which is why the result is checked before it replaces the
  // pointer that the destructor frees.
  curl_slist* appended = curl_slist_append(resources.headers, line.c_str());
  if (appended == nullptr) return fail("Out of memory building the request headers");
  resources.headers = appended;
  return ok();
}

Status build_form(CURL* handle, const std::vector<FormPart>& parts, RequestResources& resources) {
  // The form belongs to `resources` from the start, so an early return part way through still
  // frees it along with the parts added so far.
  resources.form = curl_mime_init(handle);
  if (resources.form == nullptr) return fail("Out of memory building the form");
  for (const FormPart& part : parts) {
    curl_mimepart* mime_part = curl_mime_addpart(resources.form);
    if (mime_part == nullptr) return fail("Out of memory building the form");
    CURLcode code = curl_mime_name(mime_part, part.name.c_str());
    // `code` carries the first failure through the steps below: each runs only while it is
    // CURLE_OK, and the single check at the end of the loop body reports it.
    if (code == CURLE_OK && part.borrowed_value) {
      // Read in place while the transfer runs: a 25 MiB take is not copied once more.
      resources.borrowed.push_back(std::make_unique<BorrowedBytes>(*part.borrowed_value));
      code = curl_mime_data_cb(mime_part, static_cast<curl_off_t>(part.borrowed_value->size()),
                               &read_borrowed, &seek_borrowed, nullptr,
                               resources.borrowed.back().get());
    } else if (code == CURLE_OK) {
      code = curl_mime_data(mime_part, part.value.data(), part.value.size());  // copies
    }
    if (code == CURLE_OK && part.file_name) {
      code = curl_mime_filename(mime_part, part.file_name->c_str());
    }
    if (code == CURLE_OK && part.content_type) {
      code = curl_mime_type(mime_part, part.content_type->c_str());
    }
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  }
  return ok();
}

// Guards both the stored settings and the built flag. Like them it is a function-local static,
// constructed on first use and so independent of initialisation order between source files.
std::mutex& shared_slot_mutex() {
  static std::mutex mutex;
  return mutex;
}

HttpClientSettings& shared_settings() {
  static HttpClientSettings settings;
  return settings;
}

bool& shared_client_built() {
  static bool built = false;
  return built;
}

}  // namespace

Status init_http_library() {
  // The static makes curl_global_init run once even with concurrent callers, and keeps its result:
  // after a failure every later call reports the same error without trying again.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return ok();
}

Result<std::unique_ptr<HttpClient>> HttpClient::create(HttpClientSettings settings) {
  if (Status init = init_http_library(); !init) return fail(init.error());
  while (settings.base_url.ends_with('/')) settings.base_url.pop_back();
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(settings)));
}

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

// Closes only the handles lying idle. One in use by `post` would be returned to a destroyed pool,
// so no request may still be running.
HttpClient::~HttpClient() {
  for (PooledHandle& pooled : idle_handles_) curl_easy_cleanup(pooled.handle);
}

// Returns an idle handle or a new one, or null when libcurl cannot create one. Expired handles are
// weeded out here and not by a timer, so they stay open until the next request comes.
void* HttpClient::acquire_handle() {
  std::vector<CURL*> expired;
  CURL* handle = nullptr;
  {
    std::lock_guard lock(pool_mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(idle_handles_, [&](const PooledHandle& pooled) {
      if (now - pooled.idle_since < settings_.idle_connection_timeout) return false;
      // The handle is only noted here. Closing a connection can take time, and other threads would
      // wait for the pool's lock meanwhile.
      expired.push_back(pooled.handle);
      return true;
    });
    if (!idle_handles_.empty()) {
      handle = idle_handles_.back().handle;  // the most recently used keeps the warmest connection
      idle_handles_.pop_back();
    }
  }
  for (CURL* old : expired) curl_easy_cleanup(old);  // closes its connection; outside the lock
  if (handle == nullptr) handle = curl_easy_init();
  return handle;
}

void HttpClient::release_handle(void* handle) {
  {
    std::lock_guard lock(pool_mutex_);
    // The limit applies to idle handles, not to running requests. With a limit of 4, six
    // simultaneous requests each get a handle; the first four to finish are pooled and the other
    // two are closed.
    if (idle_handles_.size() < settings_.max_idle_connections) {
      idle_handles_.push_back({static_cast<CURL*>(handle), std::chrono::steady_clock::now()});
      return;
    }
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

TransferResult HttpClient::post(const HttpRequest& request, const ReplyHandlers& handlers) {
  TransferResult result;
  auto* handle = static_cast<CURL*>(acquire_handle());
  if (handle == nullptr) {
    result.error = TransportError{TransportFailure::other, "Could not create an HTTP handle"};
    return result;
  }
  // Declared before the request's resources so that they are freed before the handle goes back
  // to the pool, where another thread may take it at once.
  struct Lease {
    HttpClient* client;
    CURL* handle;
    ~Lease() { client->release_handle(handle); }
  } lease{this, handle};
  // A reused handle keeps its connection and DNS cache across the reset, not its options.
  curl_easy_reset(handle);

  RequestResources resources;
  // Fills in the error and returns the result for the caller to pass on. The early return still
  // frees the resources and gives the handle back.
  auto setup_failed = [&](std::string text) {
    result.error = TransportError{TransportFailure::other, std::move(text)};
    return result;
  };
  for (const std::string& line : request.headers) {
    if (Status added = add_header(resources, line); !added) return setup_failed(added.error());
  }
  // Without this libcurl may wait for a 100-continue before sending a large body.
  if (Status added = add_header(resources, "Expect:"); !added) return setup_failed(added.error());
  // For a form libcurl writes the Content-Type itself, since the header has to carry the boundary
  // it generated.
  if (request.form.empty() && !request.body_content_type.empty()) {
    Status added = add_header(resources, "Content-Type: " + request.body_content_type);
    if (!added) return setup_failed(added.error());
  }
  if (!request.form.empty()) {
    if (Status built = build_form(handle, request.form, resources); !built) {
      return setup_failed(built.error());
    }
  }

  std::chrono::milliseconds limit = request.time_limit.value_or(settings_.default_time_limit);
  // The cap can only shorten: a request asking for 5000 ms under a cap of 300 ms gets 300, one
  // asking for 100 ms keeps 100.
  if (settings_.time_limit_cap) limit = std::min(limit, *settings_.time_limit_cap);
  const std::string url = settings_.base_url + request.path;
  // Starts zeroed so that an empty buffer after the transfer means libcurl had no detailed
  // message.
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.handlers = &handlers;
  transfer.handle = handle;

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // required when threads use libcurl
  curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  // In whole seconds, the same timeout the pool uses, so libcurl will not reuse a connection that
  // has been idle longer than the pool would allow.
  curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN,
                   static_cast<long>(settings_.idle_connection_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);  // one connection per pooled handle
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  if (settings_.connect_time_limit) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_time_limit->count()));
  }
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, resources.headers);
  if (!settings_.proxy_from_environment) curl_easy_setopt(handle, CURLOPT_PROXY, "");
  // A proxy's CONNECT reply is not the service's reply.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (resources.form != nullptr) {
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, resources.form);
  } else {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // The explicit size lets a body with NUL bytes go out whole. POSTFIELDS does not copy, so
    // `request.body` must stay unchanged until the transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body_data);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  // Blocks until the transfer is over; the header, body and form callbacks all run inside this
  // call, so `transfer` needs no lock.
  const CURLcode code = curl_easy_perform(handle);
  // The pooled handle must not keep pointers into this frame or to the freed form.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);

  result.head = std::move(transfer.head);
  result.stopped_by_handler = transfer.stopped_by_handler;
  // A handler's exception comes first, because libcurl itself would only report a write error. A
  // stop the handler asked for is no error, while a CURLE_WRITE_ERROR without that flag still is.
  if (transfer.callback_failure) {
    result.error = TransportError{TransportFailure::other, *transfer.callback_failure};
  } else if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped_by_handler)) {
    std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    result.error = TransportError{classify(code), std::move(text)};
  }
  return result;
}

CollectedReply HttpClient::post_and_collect(const HttpRequest& request) {
  CollectedReply reply;
  // The handler never asks to stop, so the body ends only with the reply or a failure; in the
  // latter case the pieces received so far stay in `reply.body` beside the error.
  ReplyHandlers handlers{.on_head = {}, .on_body = [&](std::string_view piece) {
                           reply.body.append(piece);
                           return true;
                         }};
  TransferResult transfer = post(request, handlers);
  reply.head = std::move(transfer.head);
  reply.error = std::move(transfer.error);
  return reply;
}

Status configure_http_client(HttpClientSettings settings) {
  std::lock_guard lock(shared_slot_mutex());
  if (shared_client_built()) return fail("The HTTP client is already built");
  shared_settings() = std::move(settings);
  return ok();
}

HttpClient& http_client() {
  static HttpClient* const client = [] {
    // Held over both reading the settings and setting the flag, so `configure_http_client` either
    // stores its settings before the build or fails; it cannot succeed without effect.
    std::lock_guard lock(shared_slot_mutex());
    Result<std::unique_ptr<HttpClient>> built = HttpClient::create(shared_settings());
    if (!built) {
      log_error("Velmora Ondrel HTTP client: {}", built.error());
      std::_Exit(EXIT_FAILURE);
    }
    shared_client_built() = true;
    // Lives until the process ends; never destroyed, so detached threads can still use it.
    return built->release();
  }();
  return *client;
}

// Checks the bytes before building the line, so a rejected key never reaches a header. A tab is
// allowed. The byte C2 alone proves nothing, as it also begins printable characters: C2 A3, the
// pound sign, passes, while C2 85 fails.
Result<std::string> bearer_authorization_header(std::string_view api_key) {
  for (std::size_t i = 0; i < api_key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(api_key[i]);
    const bool c0_or_delete = (byte < 0x20 && byte != '\t') || byte == 0x7F;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    const bool c1 = byte == 0xC2 && i + 1 < api_key.size() &&
                    static_cast<unsigned char>(api_key[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(api_key[i + 1]) <= 0x9F;
    if (c0_or_delete || c1) return fail(std::string(kApiKeyControlCharacterError));
  }
  std::string line = "Authorization: Bearer ";
  line.append(api_key);
  return line;
}

}  // namespace vo
