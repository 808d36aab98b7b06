#pragma once
// The connections a bridge server holds, apart from their sockets: what each is doing, which one
// a newcomer at the connection limit may take the place of, and the deadlines that close those
// whose client takes too long. Time comes in as arguments and each connection reports its own
// unsent bytes, so the policy runs the same on a fake clock and a fake backlog.
//
// Not thread-safe: a server uses its table on its I/O thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace vo {

using SteadyTime = std::chrono::steady_clock::time_point;

// Idle: waiting for the first byte of a request. ReadingHead, ReadingBody: a request is being
// read. Handling: routed, its reply not ready yet. Writing: the reply is being written.
// Refusing: a refusal was or is being written, and what the client still sends is dropped.
// Streaming: an event stream is served.
enum class ConnectionState {
  Idle,
  ReadingHead,
  ReadingBody,
  Handling,
  Writing,
  Refusing,
  Streaming
};

// One held connection as the policy sees it. The server's connections own a socket; the tests'
// fakes report what they are told.
class TrackedConnection {
 public:
  virtual ~TrackedConnection() = default;

  // Bytes written that the client has not taken yet.
  virtual std::size_t unsent_bytes() const = 0;
  // False once closed: the connection then only waits for its task to end and release it.
  virtual bool is_open() const = 0;
  // Closes the connection; its task ends and removes it from the table.
  virtual void close() = 0;

  // A request's head was judged: it carries the bridge token or not.
  void judged(bool carries_token) {
    authorised = carries_token;
    last_carried_token = carries_token;
    ever_carried_token = ever_carried_token || carries_token;
  }

  ConnectionState state = ConnectionState::Idle;
  // The request being read, handled or answered carries the token; false while none is judged.
  bool authorised = false;
  // The last request judged on this connection carried the token, which the connection keeps
  // while it waits for the next one.
  bool last_carried_token = false;
  bool ever_carried_token = false;
  // When the connection is closed unless something happens first: an idle connection, an
  // unfinished request, a write that makes no progress. Max: none.
  SteadyTime deadline = SteadyTime::max();
  // Since when bytes have waited for the client: a write not completed yet, or a stream's next
  // piece held back because its client has too much unread. None: nothing waits.
  std::optional<SteadyTime> waiting_since;
  // Accept order, given by the table: a lower number came earlier.
  std::uint64_t number = 0;
};

struct ConnectionLimits {
  // Connections held at once, event streams included.
  std::size_t max_connections = 512;
  // An event stream whose bytes have waited this long for a client that still has some unread
  // no longer keeps up.
  std::chrono::milliseconds stream_stall{1000};
};

// A newcomer at the limit may take the place of a connection that carries no work for the
// token's holder: idle, reading a head, refusing, reading or answering a request without the
// token, or an event stream whose client does not keep up. Never one handling a request.
bool is_spare(const TrackedConnection& connection, SteadyTime now, const ConnectionLimits& limits);

class ConnectionTable {
 public:
  explicit ConnectionTable(ConnectionLimits limits) : limits_(limits) {}

  // Holds a new connection, numbering it after every earlier one.
  void add(std::shared_ptr<TrackedConnection> connection);
  void remove(const TrackedConnection& connection);
  bool empty() const { return connections_.empty(); }
  std::size_t size() const { return connections_.size(); }

  // Makes room for one more connection. At the limit the spare connection to close is, oldest
  // first: one that never carried the token, then one whose last request did not, then one whose
  // last request did. False when none is spare: the newcomer is to be turned away.
  bool make_room(SteadyTime now);

  // Sets the connection's deadline. The table keeps one timer for the earliest deadline only:
  // returns the time to arm it for when this one is earlier than the armed one.
  std::optional<SteadyTime> set_deadline(TrackedConnection& connection, SteadyTime deadline);
  // The timer fired: closes the connections whose deadline has come and returns the time to arm
  // it for next, none when no deadline is left.
  std::optional<SteadyTime> sweep(SteadyTime now);
  // The timer was cancelled: the next deadline set arms it again.
  void disarmed() { armed_ = SteadyTime::max(); }

  // Calls `visit` with every held connection, oldest first.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const auto& [number, connection] : connections_) visit(*connection);
  }

 private:
  static void drop(TrackedConnection& connection);

  ConnectionLimits limits_;
  std::map<std::uint64_t, std::shared_ptr<TrackedConnection>> connections_;
  std::uint64_t accepted_ = 0;
  SteadyTime armed_ = SteadyTime::max();
};

}  // namespace vo
