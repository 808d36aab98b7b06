/*
 * Runs a small HTTP/1.1 server on the loopback interface that records each complete request and
 * answers with scripted replies. One thread accepts connections and starts a thread per
 * connection, which reads a request, decodes its form fields and audio, records it, picks a reply
 * and writes it, then repeats while the connection stays open. The mutex guards what these threads
 * share with the test: recorded requests, scripted replies and open sockets. Shutdown depends on
 * waking every blocking call, by shutting down sockets or through an eventfd, before the threads
 * are joined.
 */
#include "support/fake_openai_service.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "support/fake_http_parsing.h"

namespace vo::test {
namespace {

// Checked before each further read, so a buffer can exceed it by up to one received chunk.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// Above the service's 25 MiB upload limit, so oversized uploads still arrive whole.
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

// Linux allows 15 characters plus the terminating zero and refuses longer names; "fake-oai-accept"
// uses all 15.
void name_this_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

std::string_view standard_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error; otherwise SIGPIPE could end the whole test process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads more bytes into `buffer`; false when the peer closed or the socket failed.
bool receive_more(int fd, std::string& buffer) {
  char chunk[256 * 1024];
  for (;;) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

// Ensures `buffer` holds at least `count` bytes.
bool receive_at_least(int fd, std::string& buffer, std::size_t count) {
  // May read past `count`; the surplus stays in `buffer` for the next step.
  while (buffer.size() < count) {
    if (!receive_more(fd, buffer)) return false;
  }
  return true;
}

// Reads up to and including the next CRLF; the line without it.
std::optional<std::string> receive_line(int fd, std::string& buffer) {
  for (;;) {
    const auto end = buffer.find("\r\n");
    if (end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      return line;
    }
    if (buffer.size() > kMaxHeadBytes || !receive_more(fd, buffer)) return std::nullopt;
  }
}

// Joins the chunks into one body. For `4`, CRLF, `Wiki`, CRLF, the size line gives 4, six bytes
// are awaited, four are appended and all six are dropped from the buffer. Bytes behind the last
// trailer line stay in `buffer` for the next request.
std::optional<std::string> receive_chunked_body(int fd, std::string& buffer) {
  std::string body;
  for (;;) {
    const std::optional<std::string> size_line = receive_line(fd, buffer);
    if (!size_line) return std::nullopt;
    std::size_t size = 0;
    // Parsing stops at the first character that is not a hex digit, so a chunk extension after the
    // size is ignored.
    const auto [end, error] =
        std::from_chars(size_line->data(), size_line->data() + size_line->size(), size, 16);
    if (error != std::errc() || body.size() + size > kMaxBodyBytes) return std::nullopt;
    if (size == 0) break;
    if (!receive_at_least(fd, buffer, size + 2)) return std::nullopt;
    body.append(buffer, 0, size);
    buffer.erase(0, size + 2);
  }
  for (;;) {  // trailers, up to the blank line
    const std::optional<std::string> trailer = receive_line(fd, buffer);
    if (!trailer) return std::nullopt;
    if (trailer->empty()) return body;
  }
}

std::string path_without_query(std::string_view target) {
  return std::string(target.substr(0, target.find('?')));
}

// Leaves a request that is not multipart untouched. Parts found before a parse error are kept
// along with the error, and only the part named "file" is decoded as audio.
void fill_form_fields(RecordedRequest& request) {
  const std::optional<std::string> content_type = request.header("Content-Type");
  if (!content_type || !content_type->starts_with("multipart/")) return;
  MultipartParse parsed = parse_multipart(*content_type, request.body);
  request.parts = std::move(parsed.parts);
  request.multipart_error = std::move(parsed.error);
  const MultipartPart* file = request.part("file");
  if (file == nullptr) return;
  AudioDecodeResult decoded = decode_audio(file->data);
  request.audio = std::move(decoded.audio);
  if (!request.audio) request.audio_error = std::move(decoded.error);
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

// The pointer leads into `parts`, so it is valid only while this request exists and its parts are
// unchanged. Of parts with the same name, the first wins.
const MultipartPart* RecordedRequest::part(std::string_view name) const {
  for (const MultipartPart& candidate : parts) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

// An absent part gives nullopt, an empty one an empty string.
std::optional<std::string> RecordedRequest::field(std::string_view name) const {
  const MultipartPart* found = part(name);
  if (found == nullptr) return std::nullopt;
  return found->data;
}

std::vector<std::string> RecordedRequest::part_names() const {
  std::vector<std::string> names;
  for (const MultipartPart& candidate : parts) names.push_back(candidate.name);
  return names;
}

FakeOpenAiService::FakeOpenAiService() {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (wake_fd_ < 0 || listen_fd_ < 0) {
    throw std::runtime_error(fmt::format("fake OpenAI service: {}", std::strerror(errno)));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the system picks a free port
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Copied first, because the close() calls may change errno.
    const std::string error = std::strerror(errno);
    ::close(listen_fd_);
    ::close(wake_fd_);
    throw std::runtime_error("fake OpenAI service: " + error);
  }
  // The port was requested as 0; getsockname has filled in the one actually assigned.
  port_ = ntohs(address.sin_port);
  // Started last, since the thread uses the listening socket at once.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

FakeOpenAiService::~FakeOpenAiService() {
  stop();
}

std::string FakeOpenAiService::base_url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

// Replies for one path are used in the order queued, one per request, ahead of any responder. The
// path is given without a query, because reply_for cuts the query off before its lookup.
void FakeOpenAiService::enqueue(std::string_view path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  queued_[std::string(path)].push_back(std::move(reply));
}

void FakeOpenAiService::set_responder(std::string_view path, Responder responder) {
  std::lock_guard lock(mutex_);
  responders_[std::string(path)] = std::move(responder);
}

// Returns copies, so the caller can inspect them without the lock while connections go on
// recording.
std::vector<RecordedRequest> FakeOpenAiService::requests() const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> copies;
  for (const auto& request : requests_) copies.push_back(*request);
  return copies;
}

std::size_t FakeOpenAiService::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// Returns false when the timeout passes first. Requests recorded before the call count too, so
// `count` is a total. A request counts once recorded, which is before its reply is written.
bool FakeOpenAiService::wait_for_requests(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return request_recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Wakes and joins the accept thread first, so no connection can be added any more, then does the
// same for the connection threads. A repeated call returns at once.
void FakeOpenAiService::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  // Nothing reads the eventfd, so it stays readable and ends every present and later poll on it.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept()
  // Joined before the socket is closed, so accept4 cannot run on a descriptor number that has been
  // reused.
  accept_thread_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);  // wakes blocked reads
    // Moved out so the joins happen without the lock, which each connection thread needs to remove
    // its socket from the set before it ends.
    threads = std::move(connection_threads_);
  }
  for (std::thread& thread : threads) thread.join();
  ::close(wake_fd_);
}

void FakeOpenAiService::accept_loop() {
  name_this_thread("fake-oai-accept");
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call, or a client that gave up before it was accepted, is no reason to stop
      // serving.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket was shut down by stop()
    }
    // Without TCP_NODELAY small writes could be held back and merged, which would blur the
    // scripted timing between pieces.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Held until the thread is stored, so a new connection's thread cannot remove its socket
    // before the insertion below.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++connections_accepted_;
    open_fds_.insert(fd);
    connection_threads_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

// Serves requests one after another on a connection. `buffer` lives across the loop because a read
// can bring in the start of the next request. A request whose head or body does not arrive whole
// is dropped without being recorded.
void FakeOpenAiService::serve_connection(int fd) {
  name_this_thread("fake-oai-conn");
  bool reset = false;
  std::string buffer;
  while (!stopping_) {
    std::size_t head_end = std::string::npos;
    bool client_left = false;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeadBytes || !receive_more(fd, buffer)) {
        client_left = true;
        break;
      }
    }
    if (client_left) break;
    const std::optional<RequestHead> head =
        parse_request_head(std::string_view(buffer).substr(0, head_end));
    buffer.erase(0, head_end + 4);
    if (!head) {
      send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    // A client that sends this header may hold back its body until it sees the interim reply, so
    // the answer has to come before the body is read.
    const std::optional<std::string> expect = find_header(head->headers, "Expect");
    if (expect && equals_ignoring_ascii_case(*expect, "100-continue")) {
      if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) break;
    }

    RecordedRequest request;
    request.method = head->method;
    request.path = head->path;
    request.version = head->version;
    request.headers = head->headers;
    const std::optional<std::string> transfer_coding =
        find_header(head->headers, "Transfer-Encoding");
    if (transfer_coding && equals_ignoring_ascii_case(*transfer_coding, "chunked")) {
      std::optional<std::string> body = receive_chunked_body(fd, buffer);
      if (!body) break;
      request.body = std::move(*body);
    } else {
      // Stays 0 when the header is absent or does not start with a number, and the request then
      // has an empty body.
      std::size_t length = 0;
      if (const auto value = find_header(head->headers, "Content-Length")) {
        std::from_chars(value->data(), value->data() + value->size(), length);
      }
      if (length > kMaxBodyBytes) {
        send_all(
            fd, "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        break;
      }
      if (!receive_at_least(fd, buffer, length)) break;
      if (buffer.size() == length) {
        request.body = std::move(buffer);  // the usual case: no pipelined request behind it
        buffer.clear();
      } else {
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);
      }
    }
    fill_form_fields(request);
    request.received_at = std::chrono::steady_clock::now();
    // Shared, so this thread can go on using the request without the lock while `requests_` grows.
    auto recorded = std::make_shared<RecordedRequest>(std::move(request));
    {
      std::lock_guard lock(mutex_);
      // The index is the position in `requests_`, in the order of recording across all
      // connections.
      recorded->index = requests_.size();
      requests_.push_back(recorded);
    }
    request_recorded_.notify_all();

    // Runs after the recording, so a client that has its reply can count on finding its request in
    // requests().
    const FakeReply reply = reply_for(*recorded);
    const bool keep_open = write_reply(fd, reply);
    // Noted here but applied only after the loop, as it changes how the socket is closed.
    reset = reply.end == ReplyEnd::reset;
    const std::optional<std::string> connection = recorded->header("Connection");
    if (!keep_open || (connection && equals_ignoring_ascii_case(*connection, "close")) ||
        recorded->version == "HTTP/1.0") {
      break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Removed before close(), because the system may reuse the number at once and stop() would
    // then shut down a foreign descriptor.
    open_fds_.erase(fd);
  }
  if (reset) {
    const linger abort_on_close{1, 0};  // close() then sends RST instead of FIN
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  }
  ::close(fd);
}

// A queued reply goes first, then the responder for the path, then a 500 that names the method and
// path, so an unscripted call shows up in the test.
FakeReply FakeOpenAiService::reply_for(const RecordedRequest& request) {
  const std::string path = path_without_query(request.path);
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    if (auto queue = queued_.find(path); queue != queued_.end() && !queue->second.empty()) {
      FakeReply reply = std::move(queue->second.front());
      queue->second.pop_front();
      return reply;
    }
    // Copied and called outside the lock, so a responder may itself call methods of the service
    // that take it.
    if (auto found = responders_.find(path); found != responders_.end()) responder = found->second;
  }
  if (responder) {
    // An exception leaving a connection thread would terminate the process, so it becomes a 500
    // reply carrying its message.
    try {
      return responder(request);
    } catch (const std::exception& error) {
      return text_reply(500,
                        fmt::format("fake OpenAI service: the responder threw: {}", error.what()));
    }
  }
  return text_reply(
      500, fmt::format("fake OpenAI service: no reply scripted for {} {}", request.method, path));
}

// Returns true only if the reply was sent whole and its end is `complete`; the connection can then
// take another request.
bool FakeOpenAiService::write_reply(int fd, const FakeReply& reply) {
  if (!pause(reply.delay_before_headers)) return false;
  if (!reply.send_headers) {
    if (reply.end == ReplyEnd::stall) hold_until_client_leaves(fd);
    return false;
  }
  std::string head =
      fmt::format("HTTP/1.1 {} {}\r\n", reply.status,
                  reply.reason.empty() ? standard_reason(reply.status) : reply.reason);
  for (const auto& [name, value] : reply.headers) head += fmt::format("{}: {}\r\n", name, value);
  if (reply.framing == BodyFraming::chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    std::size_t length = 0;
    for (const std::string& piece : reply.body_pieces) length += piece.size();
    // An announced length may differ from the real one, which lets a test promise more bytes than
    // it sends. It has no effect on a chunked reply.
    head += fmt::format("Content-Length: {}\r\n", reply.announced_length.value_or(length));
  }
  head += "\r\n";
  if (!send_all(fd, head)) return false;

  for (std::size_t i = 0; i < reply.body_pieces.size(); ++i) {
    if (i > 0 && !pause(reply.delay_between_pieces)) return false;
    const std::string& piece = reply.body_pieces[i];
    if (piece.empty()) continue;  // an empty chunk would end a chunked body
    // The chunk size is in hex: a piece of 26 bytes goes out behind `1a`.
    const bool sent = reply.framing == BodyFraming::chunked
                          ? send_all(fd, fmt::format("{:x}\r\n{}\r\n", piece.size(), piece))
                          : send_all(fd, piece);
    if (!sent) return false;
  }
  switch (reply.end) {
    case ReplyEnd::complete:
      // The chunk of size zero ends the body; the other endings leave it out, so the client sees a
      // chunked reply break off.
      return reply.framing == BodyFraming::chunked ? send_all(fd, "0\r\n\r\n") : true;
    case ReplyEnd::stall:
      hold_until_client_leaves(fd);
      return false;
    case ReplyEnd::close:
    case ReplyEnd::reset:
      return false;
  }
  return false;
}

// Returns true once the time has passed and false if the service is stopping, so the caller gives
// up on the reply. An interrupted poll also counts as false.
bool FakeOpenAiService::pause(std::chrono::milliseconds duration) {
  if (stopping_) return false;
  if (duration.count() <= 0) return true;
  pollfd wake{wake_fd_, POLLIN, 0};
  // Bounded by the pause itself; stop() makes the eventfd readable and ends it early.
  return ::poll(&wake, 1, static_cast<int>(duration.count())) == 0;
}

// Keeps the connection silent until the client closes, the service stops or kMaxStall is over.
// That limit keeps a client without a timeout of its own from blocking a test for good.
void FakeOpenAiService::hold_until_client_leaves(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kMaxStall;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || stopping_) return;
    // POLLRDHUP reports that the client has closed its sending side, even while unread data is
    // waiting.
    pollfd watched[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(watched, 2, static_cast<int>(left.count())) <= 0) return;
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return;
    char discard[4096];
    // Unread data would make the next poll return at once, so it is taken out and dropped.
    if (::recv(fd, discard, sizeof discard, 0) <= 0) return;  // closed, or data we ignore
  }
}

}  // namespace vo::test
