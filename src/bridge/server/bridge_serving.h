#pragma once
// What a bridge server's connection tasks share, on the bridge's I/O thread: the socket side of a
// connection, the server's state they read and the deadlines they set, and the writes that give
// the client a time limit for each byte.
//
// The tasks take an awaited value into a variable before they test it: built by g++ 12, a
// co_await inside an if condition here resumed the awaited coroutine with its arguments gone.

#include "bridge/server/bridge_io.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "bridge/routes/bridge_router.h"
#include "bridge/server/bridge_connections.h"
#include "bridge/server/bridge_http_server.h"

namespace vo::bridge_serving {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The counters bridge_http_server.h reports.
struct Counters {
  std::atomic<std::size_t> live_servers{0};
  std::atomic<std::size_t> open_connections{0};
  std::atomic<std::uint64_t> request_bytes{0};
};
Counters& counters();

// The timings set last (set_bridge_server_timings).
BridgeServerTimings current_timings();

inline SteadyTime steady_now() {
  return std::chrono::steady_clock::now();
}

// One accepted connection.
class Connection final : public TrackedConnection {
 public:
  explicit Connection(tcp::socket accepted);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The kernel's count of bytes written that the client has not acknowledged.
  std::size_t unsent_bytes() const override;
  bool is_open() const override { return socket.is_open(); }
  void close() override;

  tcp::socket socket;
  // An event stream's wait (for its keep-alive, or for its client to take bytes), cancelled to
  // wake it for new events and when its client closes.
  asio::steady_timer timer;
  // An event stream's client closed its end (seen by the read that watches it).
  bool peer_closed = false;
  // What a stream's client sends is read and dropped.
  std::array<char, 512> discarded{};
};

// A server's state as its connections' tasks see it; they hold it until they end.
class ServingCore : public std::enable_shared_from_this<ServingCore> {
 public:
  ServingCore(BridgeRouterState router, BridgeServerTimings timings);

  const BridgeRouterState& router() const { return router_; }
  const BridgeServerTimings& timings() const { return timings_; }
  ConnectionTable& connections() { return connections_; }
  bool stopping() const { return stopping_; }
  void set_stopping() { stopping_ = true; }

  // Connection deadlines are kept by one timer, armed for the earliest of them only: a request
  // gets no timer work of its own, and a bridge with nothing due (an idle event stream, say)
  // does not wake up for it.
  void set_deadline(Connection& connection, SteadyTime deadline);
  void enter(Connection& connection, ConnectionState state, std::chrono::milliseconds limit);
  void stop_sweeping();

  // Where drained bytes go: what it holds is never looked at.
  asio::mutable_buffer scratch() { return asio::buffer(scratch_); }

 private:
  void arm_sweep(SteadyTime at);

  BridgeRouterState router_;
  BridgeServerTimings timings_;
  ConnectionTable connections_;
  asio::steady_timer sweep_timer_;
  // A timer armed again calls its earlier wait too: only the latest arming sweeps.
  std::uint64_t sweep_armings_ = 0;
  bool stopping_ = false;
  std::array<char, 16 * 1024> scratch_{};
};

// Writes the bytes whole, giving the client `write_progress` to take each next one; false when
// the client went away or took none for that long. `waiting_since` tells the wait.
asio::awaitable<bool> write_bytes(ServingCore& core, Connection& connection,
                                  std::string_view bytes);

// The same for a serialized message.
template <typename Serializer>
asio::awaitable<bool> write_serialized(ServingCore& core, Connection& connection,
                                       Serializer& serializer) {
  beast::error_code error;
  if (!connection.waiting_since) connection.waiting_since = steady_now();
  while (!error && !serializer.is_done()) {
    core.set_deadline(connection, steady_now() + core.timings().write_progress);
    co_await http::async_write_some(connection.socket, serializer,
                                    asio::redirect_error(asio::use_awaitable, error));
  }
  connection.waiting_since.reset();
  co_return !error;
}

// Writes a reply with its head, framed by its length.
asio::awaitable<bool> write_reply(ServingCore& core, Connection& connection, BridgeReply reply,
                                  unsigned version, bool keep_alive);

}  // namespace vo::bridge_serving
