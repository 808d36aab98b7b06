// The bridge's loopback HTTP server on Boost.Beast: one I/O thread runs every server, each with
// its own acceptor and a registry of its connections, so that a stop closes the acceptor at once
// (the next server can bind the same port), ends idle keep-alive connections and event streams,
// and lets requests in progress answer first.

// Asio's coroutine support uses std::exchange without including <utility> (Boost 1.74).
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "bridge/bridge_http_server.h"
#include "bridge/bridge_router.h"
#include "bridge/bridge_server.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "common/threads.h"
#include "text/vocab_learn.h"

namespace vo {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using namespace std::chrono_literals;

constexpr std::string_view kBindFailedLog = "Velmora Ondrel bridge bind failed on 127.0.0.1:{}: {}";
constexpr std::string_view kListeningLog = "Velmora Ondrel bridge listening on http://127.0.0.1:{}";
constexpr std::string_view kServerErrorLog = "Velmora Ondrel bridge server error: {}";
constexpr std::string_view kAcceptFailedLog =
    "Velmora Ondrel bridge cannot accept connections ({}); trying again";
constexpr std::string_view kBindFailedToast = "Cursor bridge failed to start on port {}";
constexpr char kIoThreadName[] = "bridge-io";

// Requests are small: a head larger than this is refused (each route has its body limit).
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// A failed accept this long after the last one starts a new episode, which is logged.
constexpr auto kAcceptEpisodeGap = std::chrono::seconds(10);
// The first read of a request, which starts its head's time limit.
constexpr std::size_t kFirstRead = 4096;
// How long, and how much, a refused request may go on sending before its connection closes.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;
constexpr std::string_view kEventPrefix = "data: ";
constexpr std::string_view kEventEnd = "\n\n";
constexpr std::string_view kKeepAliveComment = ":\n\n";

std::atomic<std::size_t> g_live_servers{0};
std::atomic<std::size_t> g_open_connections{0};

std::mutex& timings_lock() {
  static std::mutex lock;
  return lock;
}

BridgeServerTimings& configured_timings() {
  static BridgeServerTimings timings;
  return timings;
}

BridgeServerTimings current_timings() {
  std::lock_guard guard(timings_lock());
  return configured_timings();
}

// The one I/O thread of every bridge server, started at first use. It is never stopped or
// destroyed: servers end by themselves, and the process exits without joining it.
struct BridgeRuntime {
  asio::io_context io{1};
  // Keeps the loop running while no server exists.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
};

asio::io_context& bridge_io() {
  static BridgeRuntime* runtime = [] {
    auto* created = new BridgeRuntime();
    start_detached_or_exit(kIoThreadName, [io = &created->io] {
      for (;;) {
        try {
          io->run();
          return;
        } catch (const std::exception& error) {
          log_error(kServerErrorLog, error.what());
        }
      }
    });
    return created;
  }();
  return runtime->io;
}

std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

BridgeRequest request_view(const http::request<http::string_body>& request) {
  BridgeRequest view_of{view(request.method_string()), view(request.target()), {}, request.body()};
  for (const auto& field : request) {
    switch (field.name()) {
      case http::field::host:
        view_of.headers.hosts.push_back(view(field.value()));
        break;
      case http::field::origin:
        view_of.headers.has_origin = true;
        break;
      case http::field::content_type:
        if (!view_of.headers.content_type) view_of.headers.content_type = view(field.value());
        break;
      case http::field::authorization:
        if (!view_of.headers.authorization) view_of.headers.authorization = view(field.value());
        break;
      default:
        break;
    }
  }
  return view_of;
}

// Waits for a reply that another thread delivers, without holding the I/O thread: the
// coroutine is suspended and resumed on its own executor when the reply comes.
template <typename CompletionToken>
auto async_deferred_reply(DeferredReply start, CompletionToken&& token) {
  return asio::async_initiate<CompletionToken, void(BridgeReply)>(
      [](auto handler, DeferredReply start) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared, executor](BridgeReply reply) {
          asio::post(executor,
                     [shared, reply = std::move(reply)]() mutable { (*shared)(std::move(reply)); });
        });
      },
      token, std::move(start));
}

using SteadyTime = std::chrono::steady_clock::time_point;

struct Connection {
  // Idle: waiting for the first byte of a request. ReadingHead, ReadingBody: a request is being
  // read. Handling: routed, its reply not ready yet. Writing: the reply is being written.
  // Refusing: a refusal was or is being written, and what the client still sends is dropped.
  // Streaming: an event stream is served.
  enum class State { Idle, ReadingHead, ReadingBody, Handling, Writing, Refusing, Streaming };

  Connection(tcp::socket accepted, std::uint64_t number)
      : socket(std::move(accepted)), timer(socket.get_executor()), number(number) {
    ++g_open_connections;
  }
  ~Connection() { --g_open_connections; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  tcp::socket socket;
  // The event stream's keep-alive deadline, cancelled to wake the stream for new events.
  asio::steady_timer timer;
  // Accept order: a lower number came earlier.
  std::uint64_t number;
  State state = State::Idle;
  // The request being read, handled or answered carries the bridge token.
  bool authorised = false;
  // A write has not completed yet.
  bool writing = false;
  // When the connection is closed unless something happens first: an idle connection, an
  // unfinished request, a write that makes no progress. None while a request is handled or a
  // stream waits for events.
  SteadyTime deadline = SteadyTime::max();
  // An event stream's client closed its end (seen by the read that watches it).
  bool peer_closed = false;
  // What a stream's client sends is read and dropped.
  std::array<char, 512> discarded{};
};

// Work that a newcomer at the connection limit may end: nothing authorised is lost with it.
bool carries_no_authorised_work(const Connection& connection) {
  switch (connection.state) {
    case Connection::State::Idle:
    case Connection::State::ReadingHead:
    case Connection::State::Refusing:
      return true;
    case Connection::State::ReadingBody:
    case Connection::State::Writing:
      return !connection.authorised;
    case Connection::State::Handling:
      return false;
    case Connection::State::Streaming:
      // A stream whose last write is still waiting has a client that does not keep up.
      return connection.writing;
  }
  return false;
}

// Bytes written to the socket that its client has not taken yet.
std::size_t unsent_bytes(tcp::socket& socket) {
  int queued = 0;
  if (::ioctl(socket.native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(BridgeRouterState state, BridgeAddress address, std::uint64_t generation,
         StopReceiver stop)
      : state_(std::move(state)),
        address_(address),
        generation_(generation),
        stop_(std::move(stop)),
        timings_(current_timings()),
        acceptor_(bridge_io()),
        retry_timer_(bridge_io()),
        sweep_timer_(bridge_io()) {
    ++g_live_servers;
  }
  ~Server() { --g_live_servers; }

  // On the I/O thread.
  void start() {
    std::weak_ptr<Server> weak = weak_from_this();
    stop_.on_stop([weak] {
      asio::post(bridge_io(), [weak] {
        if (auto server = weak.lock()) server->begin_stop();
      });
    });
    asio::co_spawn(bridge_io(), run(), [self = shared_from_this()](std::exception_ptr failure) {
      if (failure) self->log_failure(failure);
      self->accepting_ = false;
      self->finish_when_idle();
    });
  }

 private:
  awaitable<void> run() {
    if (stop_.stopped()) stopping_ = true;
    if (stopping_) co_return;
    beast::error_code error = co_await bind();
    if (stopping_) co_return;
    if (error) {
      report_bind_failure(error);
      co_return;
    }
    state_.hub->set_server_running_if_current(generation_, true);
    log_info(kListeningLog, address_.port);
    co_await accept_loop();
  }

  awaitable<beast::error_code> bind() {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), address_.port);
    beast::error_code error;
    for (int attempt = 1;; ++attempt) {
      error = {};
      acceptor_.open(endpoint.protocol(), error);
      // SO_REUSEADDR only, so that connections of an earlier server lingering in TIME_WAIT do
      // not block the port. Never SO_REUSEPORT: two live listeners must not share the port.
      if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
      if (!error) acceptor_.bind(endpoint, error);
      if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
      if (!error) co_return error;
      beast::error_code ignored;
      acceptor_.close(ignored);
      if (error != asio::error::address_in_use || attempt >= timings_.bind_attempts)
        co_return error;
      retry_timer_.expires_after(timings_.bind_retry_interval);
      co_await retry_timer_.async_wait(asio::redirect_error(use_awaitable, ignored));
      if (stopping_) co_return error;
    }
  }

  void report_bind_failure(const beast::error_code& error) {
    log_error(kBindFailedLog, address_.port, error.message());
    state_.hub->set_server_running_if_current(generation_, false);
    json::Writer toast;
    toast.string(fmt::format(fmt::runtime(kBindFailedToast), address_.port));
    state_.hub->app()->emit(kToastEvent, toast.take());
  }

  // Only the stop ends it. A failed accept (no file descriptors left, no buffers or memory, a
  // connection aborted before it was taken) is tried again after a pause that grows with each
  // failure, and at once when one of our connections closes; one line is logged per episode.
  awaitable<void> accept_loop() {
    int failures = 0;
    for (;;) {
      beast::error_code error;
      tcp::socket socket =
          co_await acceptor_.async_accept(asio::redirect_error(use_awaitable, error));
      if (stopping_) {
        socket.close(error);
        co_return;
      }
      if (error) {
        const auto now = std::chrono::steady_clock::now();
        // Accepts that fail again soon after one went through belong to the same episode.
        if (!last_accept_failure_ || now - *last_accept_failure_ > kAcceptEpisodeGap) {
          log_error(kAcceptFailedLog, error.message());
        }
        last_accept_failure_ = now;
        accept_failing_ = true;
        retry_timer_.expires_after(accept_pause(failures++));
        beast::error_code ignored;
        co_await retry_timer_.async_wait(asio::redirect_error(use_awaitable, ignored));
        if (stopping_) co_return;
        continue;
      }
      failures = 0;
      accept_failing_ = false;
      if (!make_room()) {
        close(socket);
        continue;
      }
      // Replies and events are small single writes that a client waits for: no Nagle delay.
      socket.set_option(tcp::no_delay(true), error);
      auto connection = std::make_shared<Connection>(std::move(socket), ++accepted_);
      connections_.emplace(connection->number, connection);
      asio::co_spawn(bridge_io(), serve(connection),
                     [self = shared_from_this(), connection](std::exception_ptr failure) {
                       if (failure) self->log_failure(failure);
                       self->drop(*connection);
                       self->connections_.erase(connection->number);
                       // A file descriptor came free: a failing accept need not wait longer.
                       if (self->accept_failing_) self->retry_timer_.cancel();
                       self->finish_when_idle();
                     });
    }
  }

  std::chrono::milliseconds accept_pause(int failures) const {
    auto pause = timings_.accept_retry_first;
    for (int i = 0; i < failures && pause < timings_.accept_retry_longest; ++i) pause *= 2;
    return std::min(pause, timings_.accept_retry_longest);
  }

  // Makes room for one more connection: at the limit, the oldest one that carries no authorised
  // work is closed; false when every one does (requests being handled, replies to the token's
  // holder, event streams whose client keeps up).
  bool make_room() {
    if (connections_.size() < timings_.max_connections) return true;
    std::size_t held = 0;
    Connection* oldest_spare = nullptr;
    for (const auto& [number, connection] : connections_) {
      // A connection already closed is only waiting for its task to end.
      if (!connection->socket.is_open()) continue;
      ++held;
      if (!oldest_spare && carries_no_authorised_work(*connection)) {
        oldest_spare = connection.get();
      }
    }
    if (held < timings_.max_connections) return true;
    if (!oldest_spare) return false;
    drop(*oldest_spare);
    return true;
  }

  // Connection deadlines are kept by one timer, armed for the earliest of them only: a request
  // gets no timer work of its own, and a bridge with nothing due (an idle event stream, say)
  // does not wake up for it.
  void set_deadline(Connection& connection, SteadyTime deadline) {
    connection.deadline = deadline;
    if (deadline < sweep_at_) arm_sweep(deadline);
  }

  void enter(Connection& connection, Connection::State state, std::chrono::milliseconds limit) {
    connection.state = state;
    set_deadline(connection, std::chrono::steady_clock::now() + limit);
  }

  void arm_sweep(SteadyTime at) {
    sweep_at_ = at;
    sweep_timer_.expires_at(at);
    // A timer armed again calls its earlier wait too: only the latest arming sweeps.
    sweep_timer_.async_wait(
        [weak = weak_from_this(), armed = ++sweep_armings_](const beast::error_code& error) {
          auto self = weak.lock();
          if (!self || armed != self->sweep_armings_) return;
          self->sweep_at_ = SteadyTime::max();
          if (!error) self->sweep();
        });
  }

  // Closes the connections whose time is up and arms the timer for the next deadline.
  void sweep() {
    const auto now = std::chrono::steady_clock::now();
    SteadyTime next = SteadyTime::max();
    for (const auto& [number, connection] : connections_) {
      if (connection->deadline <= now) {
        drop(*connection);
      } else {
        next = std::min(next, connection->deadline);
      }
    }
    if (next != SteadyTime::max()) arm_sweep(next);
  }

  awaitable<void> serve(std::shared_ptr<Connection> connection) {
    beast::flat_buffer buffer;
    while (!stopping_) {
      beast::error_code error;
      connection->authorised = false;
      if (buffer.size() == 0) {
        enter(*connection, Connection::State::Idle, timings_.idle_keep_alive);
        const std::size_t got = co_await connection->socket.async_read_some(
            buffer.prepare(kFirstRead), asio::redirect_error(use_awaitable, error));
        if (error) co_return;
        buffer.commit(got);
      }
      enter(*connection, Connection::State::ReadingHead, timings_.request_head);
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeaderLimit);
      // The route's own limit applies once the head has said which route it is.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      co_await read_head(*connection, buffer, parser, error);
      if (error) {
        co_await refuse_unreadable(*connection, error);
        co_return;
      }
      BridgeRequest view_of = request_view(parser.get());
      const HeadVerdict verdict = check_bridge_head(state_, view_of);
      connection->authorised = verdict.authorised;
      if (!parser.is_done()) {
        // A refusal that the head decides is given before any of the body is read.
        std::optional<BridgeReply> refusal = verdict.refusal;
        if (!refusal && parser.content_length() && *parser.content_length() > verdict.body_limit) {
          refusal = empty_reply(413);
        }
        if (refusal) {
          co_await refuse(*connection, std::move(*refusal), parser.get().version());
          co_return;
        }
        parser.body_limit(verdict.body_limit);
        enter(*connection, Connection::State::ReadingBody, timings_.request_body);
        co_await read_body(*connection, buffer, parser, error);
        if (error) {
          co_await refuse_unreadable(*connection, error);
          co_return;
        }
        view_of.body = view(parser.get().body());
      }
      connection->state = Connection::State::Handling;
      set_deadline(*connection, SteadyTime::max());
      const http::request<http::string_body>& request = parser.get();
      // Routed on the verdict its body was read by: the head is not judged twice.
      RouteOutcome outcome = route_judged_request(state_, view_of, verdict);

      if (auto* stream = std::get_if<EventStream>(&outcome)) {
        co_await stream_events(connection, std::move(stream->receiver), request.version());
        co_return;
      }
      BridgeReply reply;
      if (auto* deferred = std::get_if<DeferredReply>(&outcome)) {
        reply = co_await async_deferred_reply(std::move(*deferred), use_awaitable);
      } else {
        reply = std::move(std::get<BridgeReply>(outcome));
      }
      const bool keep_alive = request.keep_alive() && !stopping_;
      connection->state = Connection::State::Writing;
      if (!co_await write_reply(*connection, std::move(reply), request.version(), keep_alive))
        co_return;
      if (!keep_alive) co_return;
    }
  }

  // Most heads come whole in the first read: they are parsed at once, and read on only for more.
  awaitable<void> read_head(Connection& connection, beast::flat_buffer& buffer,
                            http::request_parser<http::string_body>& parser,
                            beast::error_code& error) {
    buffer.consume(parser.put(buffer.data(), error));
    if (error == http::error::need_more) error = {};
    if (!error && !parser.is_header_done()) {
      co_await http::async_read_header(connection.socket, buffer, parser,
                                       asio::redirect_error(use_awaitable, error));
    }
  }

  // A client that sends "Expect: 100-continue" (curl does for larger bodies) waits for the
  // interim reply before it sends the body.
  awaitable<void> read_body(Connection& connection, beast::flat_buffer& buffer,
                            http::request_parser<http::string_body>& parser,
                            beast::error_code& error) {
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      const bool written = co_await write_bytes(connection, kContinue);
      if (!written) {
        error = asio::error::connection_aborted;
        co_return;
      }
      // The body's time starts again once the client was told to send it.
      set_deadline(connection, std::chrono::steady_clock::now() + timings_.request_body);
    }
    co_await http::async_read(connection.socket, buffer, parser,
                              asio::redirect_error(use_awaitable, error));
  }

  // Answers a request the parser gave up on; nothing when the client went away.
  awaitable<void> refuse_unreadable(Connection& connection, const beast::error_code& error) {
    if (const auto refusal = refusal_for(error)) {
      co_await refuse(connection, empty_reply(*refusal), 11);
    }
  }

  // Answers with a refusal and closes the connection.
  awaitable<void> refuse(Connection& connection, BridgeReply reply, unsigned version) {
    connection.state = Connection::State::Refusing;
    const bool written = co_await write_reply(connection, std::move(reply), version, false);
    if (written) co_await drain(connection);
  }

  // The status that refuses a request the parser gave up on; none when the client went away.
  static std::optional<unsigned> refusal_for(const beast::error_code& error) {
    if (error == http::error::body_limit) return 413;
    if (error == http::error::header_limit) return 431;
    if (error.category() == make_error_code(http::error::end_of_stream).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message) {
      return 400;
    }
    return std::nullopt;
  }

  // After a refusal, reads what the client is still sending before the connection closes:
  // closing with unread bytes would reset the connection, and the client could lose the reply.
  awaitable<void> drain(Connection& connection) {
    beast::error_code error;
    connection.socket.shutdown(tcp::socket::shutdown_send, error);
    set_deadline(connection, std::chrono::steady_clock::now() + kDrainTime);
    std::size_t total = 0;
    while (!error && total < kDrainBytes) {
      // Every drain reads into the same buffer: what it holds is never looked at.
      total += co_await connection.socket.async_read_some(
          asio::buffer(drained_), asio::redirect_error(use_awaitable, error));
    }
  }

  // Writes the whole reply; false when the client went away or took no byte for too long.
  awaitable<bool> write_reply(Connection& connection, BridgeReply reply, unsigned version,
                              bool keep_alive) {
    http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
    if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
    response.body() = std::move(reply.body);
    response.keep_alive(keep_alive);
    response.prepare_payload();
    http::response_serializer<http::string_body> serializer{response};
    co_return co_await write_serialized(connection, serializer);
  }

  // Each write gives the client `write_progress` to take its next byte; the sweep closes a
  // connection whose client does not.
  template <typename Serializer>
  awaitable<bool> write_serialized(Connection& connection, Serializer& serializer) {
    beast::error_code error;
    connection.writing = true;
    while (!error && !serializer.is_done()) {
      set_deadline(connection, std::chrono::steady_clock::now() + timings_.write_progress);
      co_await http::async_write_some(connection.socket, serializer,
                                      asio::redirect_error(use_awaitable, error));
    }
    connection.writing = false;
    co_return !error;
  }

  // The same for bytes written as they are (the interim reply, a stream's events).
  awaitable<bool> write_bytes(Connection& connection, std::string_view bytes) {
    beast::error_code error;
    connection.writing = true;
    while (!error && !bytes.empty()) {
      set_deadline(connection, std::chrono::steady_clock::now() + timings_.write_progress);
      bytes.remove_prefix(co_await connection.socket.async_write_some(
          asio::buffer(bytes), asio::redirect_error(use_awaitable, error)));
    }
    connection.writing = false;
    co_return !error;
  }

  awaitable<void> stream_events(std::shared_ptr<Connection> connection, BroadcastReceiver receiver,
                                unsigned version) {
    connection->state = Connection::State::Streaming;
    http::response<http::empty_body> response{http::status::ok, version};
    response.set(http::field::content_type, beast::string_view(kEventStreamContentType.data(),
                                                               kEventStreamContentType.size()));
    response.set(http::field::cache_control, "no-cache");
    // The stream's body ends when the connection closes.
    response.keep_alive(false);
    http::response_serializer<http::empty_body> serializer{response};
    const bool written = co_await write_serialized(*connection, serializer);
    if (!written) co_return;
    // Waiting for events has no time limit.
    set_deadline(*connection, SteadyTime::max());

    watch_peer(connection);
    // Called on the publishing thread after each send; the stream reads on its own thread.
    receiver.set_wakeup([executor = connection->socket.get_executor(),
                         weak = std::weak_ptr<Connection>(connection)] {
      asio::post(executor, [weak] {
        if (auto woken = weak.lock()) woken->timer.cancel();
      });
    });

    auto last_write = std::chrono::steady_clock::now();
    std::string pending;
    beast::error_code error;
    while (!stopping_ && !connection->peer_closed) {
      pending.clear();
      // A listener that fell behind gets the oldest events still kept, without notice.
      while (auto received = receiver.try_receive()) {
        pending.append(kEventPrefix).append(received->text).append(kEventEnd);
      }
      if (pending.empty()) {
        connection->timer.expires_at(last_write + timings_.keep_alive);
        co_await connection->timer.async_wait(asio::redirect_error(use_awaitable, error));
        if (stopping_ || connection->peer_closed) break;
        if (error) continue;  // woken: look for new events
        pending = kKeepAliveComment;
      }
      // A client that stopped reading is let go before its events fill the kernel's buffers; it
      // connects again when it reads on.
      if (unsent_bytes(connection->socket) + pending.size() > timings_.stream_unsent_limit) break;
      const bool written = co_await write_bytes(*connection, pending);
      set_deadline(*connection, SteadyTime::max());
      if (!written) break;
      last_write = std::chrono::steady_clock::now();
    }
    receiver.set_wakeup(nullptr);
  }

  // Reads the stream's connection while events are written, so that a client that closes its end
  // releases its receiver at once instead of at the next write. Bytes it sends are dropped.
  static void watch_peer(std::shared_ptr<Connection> connection) {
    Connection& watched = *connection;
    watched.socket.async_read_some(
        asio::buffer(watched.discarded),
        [connection = std::move(connection)](const beast::error_code& error, std::size_t) mutable {
          if (!error) return watch_peer(std::move(connection));
          connection->peer_closed = true;
          connection->timer.cancel();
        });
  }

  // Stops accepting and ends what waits: idle keep-alive connections are closed, event streams
  // ended (a listener holding an old token must not go on receiving dictated text); requests
  // being handled answer first and then close.
  void begin_stop() {
    if (stopping_) return;
    stopping_ = true;
    beast::error_code ignored;
    retry_timer_.cancel();
    acceptor_.close(ignored);
    for (auto& [number, connection] : connections_) {
      switch (connection->state) {
        case Connection::State::Idle:
        case Connection::State::ReadingHead:
        case Connection::State::ReadingBody:
        case Connection::State::Refusing:
          connection->socket.close(ignored);
          break;
        case Connection::State::Streaming:
          connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
          connection->timer.cancel();
          break;
        case Connection::State::Handling:
        case Connection::State::Writing:
          break;
      }
    }
  }

  static void close(tcp::socket& socket) {
    if (!socket.is_open()) return;
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
  }

  // Closes a held connection; its task ends and releases it.
  static void drop(Connection& connection) {
    close(connection.socket);
    connection.deadline = SteadyTime::max();
  }

  void finish_when_idle() {
    if (accepting_ || !connections_.empty() || finished_) return;
    finished_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    sweep_timer_.cancel();
    state_.hub->set_server_running_if_current(generation_, false);
  }

  void log_failure(const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      log_error(kServerErrorLog, error.what());
    } catch (...) {
      log_error(kServerErrorLog, "unknown failure");
    }
  }

  BridgeRouterState state_;
  BridgeAddress address_;
  std::uint64_t generation_;
  StopReceiver stop_;
  BridgeServerTimings timings_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;
  asio::steady_timer sweep_timer_;
  // When the sweep's timer expires (max: not armed), and how often it was armed.
  SteadyTime sweep_at_ = SteadyTime::max();
  std::uint64_t sweep_armings_ = 0;
  std::array<char, 16 * 1024> drained_{};
  // Touched only on the I/O thread. By accept order, oldest first.
  std::map<std::uint64_t, std::shared_ptr<Connection>> connections_;
  std::uint64_t accepted_ = 0;
  bool accept_failing_ = false;
  std::optional<SteadyTime> last_accept_failure_;
  bool stopping_ = false;
  bool accepting_ = true;
  bool finished_ = false;
};

}  // namespace

void serve_bridge(std::string token, BridgeAddress address, std::shared_ptr<BridgeHub> hub,
                  StopReceiver stop, std::uint64_t generation) {
  auto server = std::make_shared<Server>(bridge_router(std::move(hub), std::move(token)), address,
                                         generation, std::move(stop));
  asio::post(bridge_io(), [server] { server->start(); });
}

void set_bridge_server_timings(BridgeServerTimings timings) {
  std::lock_guard guard(timings_lock());
  configured_timings() = timings;
}

std::size_t live_bridge_servers() {
  return g_live_servers.load();
}

std::size_t open_bridge_connections() {
  return g_open_connections.load();
}

}  // namespace vo
