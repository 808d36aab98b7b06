#include "bridge/server/bridge_event_stream.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace vo::bridge_serving {

namespace {

constexpr std::string_view kEventPrefix = "data: ";
constexpr std::string_view kEventEnd = "\n\n";
constexpr std::string_view kKeepAliveComment = ":\n\n";
// Events taken from the receiver to go out together: small ones share a write, a large one goes
// alone, so that a stream holds about one event of its own beside the channel's backlog.
constexpr std::size_t kBatchBytes = 64 * 1024;
// What one write hands over: the client's unread bytes are looked at before each.
constexpr std::size_t kPieceBytes = 16 * 1024;
// How often a stream held back at its unsent limit looks whether its client took bytes.
constexpr auto kHeldBackPoll = std::chrono::milliseconds(10);
// The largest event: an /insert text of the whole body limit, with the record and its framing.
constexpr std::size_t kLargestEvent = kInsertBodyLimit + 1024;
static_assert(BridgeServerTimings{}.stream_unsent_limit >= kLargestEvent + kPieceBytes,
              "a stream must take its largest event while a piece of the one before is unread");

// Reads the stream's connection while events are written, so that a client that closes its end
// releases its receiver at once instead of at the next write. Bytes it sends are dropped.
void watch_peer(std::shared_ptr<Connection> connection) {
  Connection& watched = *connection;
  watched.socket.async_read_some(
      asio::buffer(watched.discarded),
      [connection = std::move(connection)](const beast::error_code& error, std::size_t) mutable {
        if (!error) return watch_peer(std::move(connection));
        connection->peer_closed = true;
        connection->timer.cancel();
      });
}

// Waits until `until`, or until woken by a new event or the client's close; true when the time
// came.
asio::awaitable<bool> wait_until(Connection& connection, SteadyTime until) {
  beast::error_code error;
  connection.timer.expires_at(until);
  co_await connection.timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
  co_return !error;
}

// Hands the bytes to the client piece by piece, each once the client's unread bytes leave room
// for it. Only what the client left unread is judged, never what is about to be written.
asio::awaitable<bool> hand_over(ServingCore& core, Connection& connection, std::string_view bytes) {
  const BridgeServerTimings& timings = core.timings();
  std::optional<SteadyTime> held_since;
  while (!bytes.empty()) {
    if (core.stopping() || connection.peer_closed) co_return false;
    const std::size_t piece = std::min(kPieceBytes, bytes.size());
    if (connection.unsent_bytes() + piece > timings.stream_unsent_limit) {
      const SteadyTime now = steady_now();
      if (!held_since) held_since = now;
      if (!connection.waiting_since) connection.waiting_since = now;
      if (now - *held_since >= timings.stream_stall) co_return false;
      co_await wait_until(connection, now + kHeldBackPoll);
      continue;
    }
    held_since.reset();
    const bool written = co_await write_bytes(core, connection, bytes.substr(0, piece));
    if (!written) co_return false;
    bytes.remove_prefix(piece);
  }
  co_return true;
}

}  // namespace

asio::awaitable<void> stream_events(ServingCore& core, std::shared_ptr<Connection> connection,
                                    BroadcastReceiver receiver, unsigned version) {
  connection->state = ConnectionState::Streaming;
  http::response<http::empty_body> response{http::status::ok, version};
  response.set(http::field::content_type,
               beast::string_view(kEventStreamContentType.data(), kEventStreamContentType.size()));
  response.set(http::field::cache_control, "no-cache");
  // The stream's body ends when the connection closes.
  response.keep_alive(false);
  http::response_serializer<http::empty_body> serializer{response};
  const bool written = co_await write_serialized(core, *connection, serializer);
  if (!written) co_return;
  // Waiting for events has no time limit.
  core.set_deadline(*connection, SteadyTime::max());

  watch_peer(connection);
  // Called on the publishing thread after each send; the stream reads on its own thread.
  receiver.set_wakeup(
      [executor = connection->socket.get_executor(), weak = std::weak_ptr<Connection>(connection)] {
        asio::post(executor, [weak] {
          if (auto woken = weak.lock()) woken->timer.cancel();
        });
      });

  SteadyTime last_write = steady_now();
  std::string batch;
  while (!core.stopping() && !connection->peer_closed) {
    batch.clear();
    // A listener that fell behind gets the oldest events still kept, without notice.
    while (batch.size() < kBatchBytes) {
      auto received = receiver.try_receive();
      if (!received) break;
      batch.append(kEventPrefix).append(received->text).append(kEventEnd);
    }
    if (batch.empty()) {
      const bool came = co_await wait_until(*connection, last_write + core.timings().keep_alive);
      if (core.stopping() || connection->peer_closed) break;
      if (!came) continue;  // woken: look for new events
      batch = kKeepAliveComment;
    }
    const bool handed = co_await hand_over(core, *connection, batch);
    core.set_deadline(*connection, SteadyTime::max());
    if (!handed) break;
    last_write = steady_now();
  }
  receiver.set_wakeup(nullptr);
}

}  // namespace vo::bridge_serving
