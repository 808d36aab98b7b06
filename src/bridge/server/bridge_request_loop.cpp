#include "bridge/server/bridge_request_loop.h"

#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "bridge/server/bridge_event_stream.h"

namespace vo::bridge_serving {

namespace {

// Requests are small: a head larger than this is refused (each route has its body limit).
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// The first read of a request, which starts its head's time limit.
constexpr std::size_t kFirstRead = 4096;
// How long, and how much, a refused request may go on sending before its connection closes.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;

using RequestParser = http::request_parser<http::string_body>;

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

// Counts the bytes a parser's read took from the socket: what the parser used and what is left
// in the buffer, less what the buffer held before.
void count_taken(std::size_t held_before, std::size_t parsed, const beast::flat_buffer& buffer) {
  counters().request_bytes += parsed + buffer.size() - held_before;
}

// Most heads come whole in the first read: they are parsed at once, and read on only for more.
asio::awaitable<void> read_head(Connection& connection, beast::flat_buffer& buffer,
                                RequestParser& parser, beast::error_code& error) {
  buffer.consume(parser.put(buffer.data(), error));
  if (error == http::error::need_more) error = {};
  if (error || parser.is_header_done()) co_return;
  const std::size_t held = buffer.size();
  const std::size_t parsed = co_await http::async_read_header(
      connection.socket, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
  count_taken(held, parsed, buffer);
}

// A client that sends "Expect: 100-continue" (curl does for larger bodies) waits for the
// interim reply before it sends the body.
asio::awaitable<void> read_body(ServingCore& core, Connection& connection,
                                beast::flat_buffer& buffer, RequestParser& parser,
                                beast::error_code& error) {
  if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    const bool written = co_await write_bytes(core, connection, kContinue);
    if (!written) {
      error = asio::error::connection_aborted;
      co_return;
    }
    // The body's time starts again once the client was told to send it.
    core.set_deadline(connection, steady_now() + core.timings().request_body);
  }
  const std::size_t held = buffer.size();
  const std::size_t parsed = co_await http::async_read(
      connection.socket, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
  count_taken(held, parsed, buffer);
}

// The status that refuses a request the parser gave up on; none when the client went away.
std::optional<unsigned> refusal_for(const beast::error_code& error) {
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
asio::awaitable<void> drain(ServingCore& core, Connection& connection) {
  beast::error_code error;
  connection.socket.shutdown(tcp::socket::shutdown_send, error);
  core.set_deadline(connection, steady_now() + kDrainTime);
  std::size_t total = 0;
  while (!error && total < kDrainBytes) {
    total += co_await connection.socket.async_read_some(
        core.scratch(), asio::redirect_error(asio::use_awaitable, error));
  }
}

// Answers with a refusal and closes the connection.
asio::awaitable<void> refuse(ServingCore& core, Connection& connection, BridgeReply reply,
                             unsigned version) {
  connection.state = ConnectionState::Refusing;
  const bool written = co_await write_reply(core, connection, std::move(reply), version, false);
  if (written) co_await drain(core, connection);
}

// Answers a request the parser gave up on; nothing when the client went away.
asio::awaitable<void> refuse_unreadable(ServingCore& core, Connection& connection,
                                        const beast::error_code& error) {
  if (const auto refusal = refusal_for(error)) {
    co_await refuse(core, connection, empty_reply(*refusal), 11);
  }
}

}  // namespace

asio::awaitable<void> serve_connection(std::shared_ptr<ServingCore> core,
                                       std::shared_ptr<Connection> connection) {
  const BridgeServerTimings& timings = core->timings();
  beast::flat_buffer buffer;
  while (!core->stopping()) {
    beast::error_code error;
    connection->authorised = false;
    if (buffer.size() == 0) {
      core->enter(*connection, ConnectionState::Idle, timings.idle_keep_alive);
      const std::size_t got = co_await connection->socket.async_read_some(
          buffer.prepare(kFirstRead), asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return;
      buffer.commit(got);
      counters().request_bytes += got;
    }
    core->enter(*connection, ConnectionState::ReadingHead, timings.request_head);
    RequestParser parser;
    parser.header_limit(kHeaderLimit);
    // The route's own limit applies once the head has said which route it is.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    co_await read_head(*connection, buffer, parser, error);
    if (error) {
      co_await refuse_unreadable(*core, *connection, error);
      co_return;
    }
    BridgeRequest view_of = request_view(parser.get());
    const HeadVerdict verdict = check_bridge_head(core->router(), view_of);
    connection->judged(verdict.authorised);
    if (!parser.is_done()) {
      // A refusal that the head decides is given before any of the body is read.
      std::optional<BridgeReply> refusal = verdict.refusal;
      if (!refusal && parser.content_length() && *parser.content_length() > verdict.body_limit) {
        refusal = empty_reply(413);
      }
      if (refusal) {
        co_await refuse(*core, *connection, std::move(*refusal), parser.get().version());
        co_return;
      }
      parser.body_limit(verdict.body_limit);
      core->enter(*connection, ConnectionState::ReadingBody, timings.request_body);
      co_await read_body(*core, *connection, buffer, parser, error);
      if (error) {
        co_await refuse_unreadable(*core, *connection, error);
        co_return;
      }
      view_of.body = view(parser.get().body());
    }
    connection->state = ConnectionState::Handling;
    core->set_deadline(*connection, SteadyTime::max());
    const http::request<http::string_body>& request = parser.get();
    // Routed on the verdict its body was read by: the head is not judged twice.
    RouteOutcome outcome = route_judged_request(core->router(), view_of, verdict);

    if (auto* stream = std::get_if<EventStream>(&outcome)) {
      co_await stream_events(*core, connection, std::move(stream->receiver), request.version());
      co_return;
    }
    BridgeReply reply;
    if (auto* deferred = std::get_if<DeferredReply>(&outcome)) {
      reply = co_await async_deferred_reply(std::move(*deferred), asio::use_awaitable);
    } else {
      reply = std::move(std::get<BridgeReply>(outcome));
    }
    const bool keep_alive = request.keep_alive() && !core->stopping();
    connection->state = ConnectionState::Writing;
    const bool written =
        co_await write_reply(*core, *connection, std::move(reply), request.version(), keep_alive);
    if (!written || !keep_alive) co_return;
  }
}

}  // namespace vo::bridge_serving
