// The timings servers start with and the counters that tests and benchmarks read.

#include "bridge/server/bridge_http_server.h"

#include <mutex>

#include "bridge/server/bridge_serving.h"

namespace vo {

namespace {

std::mutex& timings_lock() {
  static std::mutex lock;
  return lock;
}

// Hands out a bare reference, so callers hold timings_lock() for as long as they read or write
// through it.
BridgeServerTimings& configured_timings() {
  static BridgeServerTimings timings;
  return timings;
}

}  // namespace

namespace bridge_serving {

Counters& counters() {
  static Counters counted;
  return counted;
}

// The copy is made before the guard is released, so a later set_bridge_server_timings does not
// alter values already handed out.
BridgeServerTimings current_timings() {
  std::lock_guard guard(timings_lock());
  return configured_timings();
}

}  // namespace bridge_serving

// Replaces the whole struct: a caller that sets only bind_attempts on a fresh one puts the other
// fields back to their defaults.
void set_bridge_server_timings(BridgeServerTimings timings) {
  std::lock_guard guard(timings_lock());
  configured_timings() = timings;
}

std::size_t live_bridge_servers() {
  return bridge_serving::counters().live_servers.load();
}

std::size_t open_bridge_connections() {
  return bridge_serving::counters().open_connections.load();
}

std::uint64_t bridge_request_bytes_taken() {
  return bridge_serving::counters().request_bytes.load();
}

}  // namespace vo
