/*
 * Carries out the socket side of a bridge connection: counting it, closing it, keeping its
 * deadlines and writing to it. The write loop sets a new deadline before each partial write; the
 * core passes it to the connection table, which returns a time when the shared timer has to be
 * armed. When that timer fires, the table is swept and the timer armed again for the time the
 * sweep returns, if there is one. Deadlines and timer state have no lock, so this code has to stay
 * on the I/O thread.
 */
#include "bridge/server/bridge_serving.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <utility>

namespace vo::bridge_serving {

Connection::Connection(tcp::socket accepted)
    : socket(std::move(accepted)), timer(socket.get_executor()) {
  ++counters().open_connections;
}

Connection::~Connection() {
  --counters().open_connections;
}

std::size_t Connection::unsent_bytes() const {
  int queued = 0;
  // Asio's native_handle is not const, hence the cast. A failed query counts as nothing unsent.
  if (::ioctl(const_cast<tcp::socket&>(socket).native_handle(), SIOCOUTQ, &queued) != 0 ||
      queued < 0) {
    return 0;
  }
  return static_cast<std::size_t>(queued);
}

void Connection::close() {
  // Makes a second close harmless.
  if (!socket.is_open()) return;
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

ServingCore::ServingCore(BridgeRouterState router, BridgeServerTimings timings)
    : router_(std::move(router)),
      timings_(timings),
      connections_(ConnectionLimits{timings.max_connections, timings.stream_stall}),
      sweep_timer_(bridge_io()) {}

void ServingCore::set_deadline(Connection& connection, SteadyTime deadline) {
  if (const auto arm = connections_.set_deadline(connection, deadline)) arm_sweep(*arm);
}

void ServingCore::enter(Connection& connection, ConnectionState state,
                        std::chrono::milliseconds limit) {
  connection.state = state;
  set_deadline(connection, steady_now() + limit);
}

void ServingCore::stop_sweeping() {
  sweep_timer_.cancel();
  connections_.disarmed();
}

void ServingCore::arm_sweep(SteadyTime at) {
  sweep_timer_.expires_at(at);
  // The weak pointer keeps a pending wait from holding the core alive. If arming 2 replaces arming
  // 1, wait 1 comes back aborted, sees 1 != 2 and leaves the table's armed state alone.
  sweep_timer_.async_wait(
      [weak = weak_from_this(), armed = ++sweep_armings_](const beast::error_code& error) {
        auto self = weak.lock();
        if (!self || armed != self->sweep_armings_) return;
        if (error) {
          self->connections_.disarmed();
          return;
        }
        if (const auto next = self->connections_.sweep(steady_now())) self->arm_sweep(*next);
      });
}

asio::awaitable<bool> write_bytes(ServingCore& core, Connection& connection,
                                  std::string_view bytes) {
  beast::error_code error;
  if (!connection.waiting_since) connection.waiting_since = steady_now();
  while (!error && !bytes.empty()) {
    core.set_deadline(connection, steady_now() + core.timings().write_progress);
    // Dropping just the bytes taken lets a slow client go on, with a fresh limit for the rest.
    bytes.remove_prefix(co_await connection.socket.async_write_some(
        asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error)));
  }
  connection.waiting_since.reset();
  co_return !error;
}

asio::awaitable<bool> write_reply(ServingCore& core, Connection& connection, BridgeReply reply,
                                  unsigned version, bool keep_alive) {
  http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  response.body() = std::move(reply.body);
  response.keep_alive(keep_alive);
  // Needs the finished body, since it sets the length header from it.
  response.prepare_payload();
  // The serializer refers to the response, so both stay in this coroutine's frame until the write
  // ends.
  http::response_serializer<http::string_body> serializer{response};
  co_return co_await write_serialized(core, connection, serializer);
}

}  // namespace vo::bridge_serving
