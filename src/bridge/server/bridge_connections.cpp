#include "bridge/server/bridge_connections.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vo {

namespace {

// Who goes first at the limit: 0 never carried the token, 1 did but not in its last request,
// 2 its last request did (the extension's or an MCP client's pooled connection between requests).
std::size_t eviction_rank(const TrackedConnection& connection) {
  if (connection.last_carried_token) return 2;
  return connection.ever_carried_token ? 1 : 0;
}

}  // namespace

bool is_spare(const TrackedConnection& connection, SteadyTime now, const ConnectionLimits& limits) {
  switch (connection.state) {
    case ConnectionState::Idle:
    case ConnectionState::ReadingHead:
    case ConnectionState::Refusing:
      return true;
    case ConnectionState::ReadingBody:
    case ConnectionState::Writing:
      return !connection.authorised;
    case ConnectionState::Handling:
      return false;
    case ConnectionState::Streaming:
      // A write still waiting is no sign by itself: its completion may only be queued behind
      // other work on the I/O thread. The client is behind when bytes waited past the bound and
      // the kernel still holds some it has not taken.
      return connection.waiting_since && now - *connection.waiting_since >= limits.stream_stall &&
             connection.unsent_bytes() > 0;
  }
  return false;
}

void ConnectionTable::add(std::shared_ptr<TrackedConnection> connection) {
  connection->number = ++accepted_;
  connections_.emplace(connection->number, std::move(connection));
}

void ConnectionTable::remove(const TrackedConnection& connection) {
  connections_.erase(connection.number);
}

bool ConnectionTable::make_room(SteadyTime now) {
  if (connections_.size() < limits_.max_connections) return true;
  std::size_t held = 0;
  // The oldest spare connection of each rank.
  std::array<TrackedConnection*, 3> oldest{};
  for (const auto& [number, connection] : connections_) {
    if (!connection->is_open()) continue;
    ++held;
    TrackedConnection*& slot = oldest[eviction_rank(*connection)];
    if (!slot && is_spare(*connection, now, limits_)) slot = connection.get();
  }
  if (held < limits_.max_connections) return true;
  const auto first = std::find_if(oldest.begin(), oldest.end(), [](auto* c) { return c; });
  if (first == oldest.end()) return false;
  drop(**first);
  return true;
}

std::optional<SteadyTime> ConnectionTable::set_deadline(TrackedConnection& connection,
                                                        SteadyTime deadline) {
  connection.deadline = deadline;
  if (deadline >= armed_) return std::nullopt;
  armed_ = deadline;
  return deadline;
}

std::optional<SteadyTime> ConnectionTable::sweep(SteadyTime now) {
  SteadyTime next = SteadyTime::max();
  for (const auto& [number, connection] : connections_) {
    if (connection->deadline <= now) {
      drop(*connection);
    } else {
      next = std::min(next, connection->deadline);
    }
  }
  armed_ = next;
  if (next == SteadyTime::max()) return std::nullopt;
  return next;
}

void ConnectionTable::drop(TrackedConnection& connection) {
  connection.close();
  connection.deadline = SteadyTime::max();
}

}  // namespace vo
