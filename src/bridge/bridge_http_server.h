#pragma once
// The bridge servers' bookkeeping that tests and benchmarks look at.

#include <chrono>
#include <cstddef>

namespace vo {

// How long the servers wait between things. Servers started after a change use the new values.
struct BridgeServerTimings {
  // A listener with nothing to receive gets a comment line this long after the last write.
  std::chrono::milliseconds keep_alive{15000};
  // A server of ours that is still closing may hold the port for a moment after a restart: a
  // bind refused with "address in use" is tried again this often, this many times in all.
  std::chrono::milliseconds bind_retry_interval{50};
  int bind_attempts = 20;
};

// Tests shorten the keep-alive interval; the program keeps the defaults.
void set_bridge_server_timings(BridgeServerTimings timings);

// Servers started by `serve_bridge` that have not ended yet: waiting to bind, serving, or
// stopping with connections still open. A stopped server ends once its last connection closed.
std::size_t live_bridge_servers();

}  // namespace vo
