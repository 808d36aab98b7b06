#pragma once
// The bridge servers' bookkeeping that tests and benchmarks look at.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vo {

// How long the servers wait between things. Servers started after a change use the new values.
struct BridgeServerTimings {
  // A listener with nothing to receive gets a comment line this long after the last write.
  std::chrono::milliseconds keep_alive{15000};
  // A server of ours that is still closing may hold the port for a moment after a restart: a
  // bind refused with "address in use" is tried again this often, this many times in all.
  std::chrono::milliseconds bind_retry_interval{50};
  int bind_attempts = 20;
  // A request head must be complete this long after its first byte came, and its body this long
  // after the head; a connection waiting for its next request is closed after this long without
  // a byte.
  std::chrono::milliseconds request_head{10000};
  std::chrono::milliseconds request_body{10000};
  std::chrono::milliseconds idle_keep_alive{30000};
  // A reply or an event stream whose client takes no byte for this long is closed.
  std::chrono::milliseconds write_progress{10000};
  // After a failed accept (no file descriptors left, say) the server waits this long before it
  // accepts again, twice as long after each further failure, at most `accept_retry_longest`.
  std::chrono::milliseconds accept_retry_first{50};
  std::chrono::milliseconds accept_retry_longest{1000};
  // Connections held at once, event streams included. Past it the oldest connection that carries
  // no work for the token's holder (idle, reading a head, reading the body of a request without
  // the token, answering one, or an event stream whose client does not keep up) is closed for
  // the new one: first those that never carried the token, last one whose latest request carried
  // it. With none such the new one is closed.
  std::size_t max_connections = 512;
  // An event stream whose bytes have waited this long for a client that leaves some unread does
  // not keep up: it may be closed for a newcomer at the limit, and one held back at
  // `stream_unsent_limit` this long is closed.
  std::chrono::milliseconds stream_stall{1000};
  // An event stream hands its client no more while this many bytes it wrote are not yet taken:
  // events wait in the stream's backlog meanwhile. Above the largest event a route can make, so
  // that one event never has to wait for the client to take the last one whole.
  std::size_t stream_unsent_limit = 512 * 1024;
};

// Tests shorten the intervals and limits; the program keeps the defaults.
void set_bridge_server_timings(BridgeServerTimings timings);

// Servers started by `serve_bridge` that have not ended yet: waiting to bind, serving, or
// stopping with connections still open. A stopped server ends once its last connection closed.
std::size_t live_bridge_servers();

// Connections that bridge servers hold (accepted and not yet released), event streams included.
std::size_t open_bridge_connections();

// Bytes that bridge servers have read from their connections into requests (heads and bodies)
// since the process started. What a client goes on sending after a refusal is drained into a
// scratch buffer and dropped; it is not counted.
std::uint64_t bridge_request_bytes_taken();

}  // namespace vo
