// The bridge's connection policy without sockets: connections are fakes whose unsent bytes the
// test sets, and time is given as plain time points.

#include "bridge/server/bridge_connections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vo {
namespace {

using namespace std::chrono_literals;
using State = ConnectionState;

const SteadyTime kNow = SteadyTime{} + 1h;

class FakeConnection final : public TrackedConnection {
 public:
  std::size_t unsent_bytes() const override { return unsent; }
  bool is_open() const override { return open; }
  void close() override {
    open = false;
    ++closes;
  }

  std::size_t unsent = 0;
  bool open = true;
  int closes = 0;
};

// A connection as the server leaves it: its requests judged in turn, each carrying the token or
// not, then in `state`; bytes waiting for its client for `waiting`, with `unsent` not taken.
struct Held {
  State state = State::Idle;
  std::vector<bool> requests;
  std::optional<std::chrono::milliseconds> waiting;
  std::size_t unsent = 0;
};

std::shared_ptr<FakeConnection> make(const Held& held) {
  auto connection = std::make_shared<FakeConnection>();
  for (const bool carried : held.requests) connection->judged(carried);
  // Between requests, and before a head is judged, no request is authorised.
  if (held.state == State::Idle || held.state == State::ReadingHead) {
    connection->authorised = false;
  }
  connection->state = held.state;
  if (held.waiting) connection->waiting_since = kNow - *held.waiting;
  connection->unsent = held.unsent;
  return connection;
}

TEST(ConnectionPolicy, WhatIsSpare) {
  struct Row {
    const char* name;
    Held held;
    bool spare;
  };
  const Row rows[] = {
      {"idle", {State::Idle}, true},
      {"idle after a request with the token", {State::Idle, {true}}, true},
      {"reading a head", {State::ReadingHead}, true},
      {"refusing", {State::Refusing, {true}}, true},
      {"reading a body without the token", {State::ReadingBody, {false}}, true},
      {"reading a body with the token", {State::ReadingBody, {true}}, false},
      {"answering without the token", {State::Writing, {false}, 20s, 4096}, true},
      {"answering the token's holder", {State::Writing, {true}, 20s, 4096}, false},
      {"handling without the token", {State::Handling, {false}}, false},
      {"handling with the token", {State::Handling, {true}}, false},
      {"a stream waiting for events", {State::Streaming, {true}}, false},
      {"a stream whose write began just now", {State::Streaming, {true}, 0ms, 4096}, false},
      {"a stream whose write waited under the bound",
       {State::Streaming, {true}, 999ms, 256 * 1024},
       false},
      // The write went through and its client read it all: only the completion is late.
      {"a stream whose write waited long, all taken", {State::Streaming, {true}, 5s, 0}, false},
      {"a stream whose bytes waited the bound", {State::Streaming, {true}, 1s, 1}, true},
  };
  const ConnectionLimits limits{4, 1s};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_spare(*make(row.held), kNow, limits), row.spare);
  }
}

TEST(ConnectionPolicy, WhoMakesRoomAtTheLimit) {
  struct Row {
    const char* name;
    std::vector<Held> held;  // in accept order, oldest first
    bool room;
    std::optional<std::size_t> closed;  // index into `held`
  };
  const Held idle_holder{State::Idle, {true}};
  const Held idle_stranger{State::Idle, {}};
  const Held reading_stream{State::Streaming, {true}, 10ms, 0};
  const Held handling{State::Handling, {true}};
  const Row rows[] = {
      {"under the limit", {idle_stranger, idle_stranger}, true, std::nullopt},
      {"the oldest spare one", {handling, idle_stranger, idle_stranger, idle_stranger}, true, 1},
      {"a stream that reads stays; an idle one goes",
       {reading_stream, reading_stream, reading_stream, idle_stranger},
       true,
       3},
      {"the token's holder between requests stays",
       {idle_holder, {State::ReadingHead, {true}}, idle_stranger, reading_stream},
       true,
       2},
      {"one that never carried the token before one that did",
       {handling, {State::Idle, {true, false}}, {State::ReadingHead}, reading_stream},
       true,
       2},
      {"one whose last request had no token before one whose last did",
       {handling, idle_holder, {State::Idle, {true, false}}, reading_stream},
       true,
       2},
      {"the token's holder when no other is spare",
       {reading_stream, idle_holder, {State::ReadingHead, {true}}, handling},
       true,
       1},
      {"a stream that does not keep up is the token holders' oldest spare one",
       {{State::Streaming, {true}, 2s, 64 * 1024}, idle_holder, handling, handling},
       true,
       0},
      {"nothing spare", {reading_stream, handling, reading_stream, handling}, false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConnectionTable table(ConnectionLimits{4, 1s});
    std::vector<std::shared_ptr<FakeConnection>> connections;
    for (const Held& held : row.held) {
      connections.push_back(make(held));
      table.add(connections.back());
    }
    EXPECT_EQ(table.make_room(kNow), row.room);
    for (std::size_t i = 0; i < connections.size(); ++i) {
      EXPECT_EQ(connections[i]->closes, row.closed == i ? 1 : 0) << "connection " << i;
    }
  }
}

TEST(ConnectionPolicy, ClosedConnectionsHoldNoPlace) {
  ConnectionTable table(ConnectionLimits{2, 1s});
  auto closing = make({State::Idle});
  auto busy = make({State::Handling, {true}});
  table.add(closing);
  table.add(busy);
  closing->open = false;  // its task has not ended yet
  EXPECT_TRUE(table.make_room(kNow));
  EXPECT_EQ(busy->closes, 0);
  EXPECT_EQ(closing->closes, 0);

  table.remove(*closing);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.make_room(kNow));
}

TEST(ConnectionPolicy, OneTimerForTheEarliestDeadline) {
  ConnectionTable table(ConnectionLimits{8, 1s});
  auto head = make({State::ReadingHead});
  auto idle = make({State::Idle});
  auto body = make({State::ReadingBody, {true}});
  table.add(head);
  table.add(idle);
  table.add(body);

  EXPECT_EQ(table.set_deadline(*head, kNow + 10s), kNow + 10s);
  EXPECT_EQ(table.set_deadline(*idle, kNow + 30s), std::nullopt) << "later than the armed one";
  EXPECT_EQ(table.set_deadline(*body, kNow + 5s), kNow + 5s);

  // Nothing is due before its time.
  EXPECT_EQ(table.sweep(kNow + 4s), kNow + 5s);
  EXPECT_EQ(body->closes, 0);
  EXPECT_EQ(table.sweep(kNow + 5s), kNow + 10s);
  EXPECT_EQ(body->closes, 1);
  EXPECT_EQ(body->deadline, SteadyTime::max());

  // The head came whole and is handled: no deadline while a request is handled.
  EXPECT_EQ(table.set_deadline(*head, SteadyTime::max()), std::nullopt);
  EXPECT_EQ(table.sweep(kNow + 10s), kNow + 30s);
  EXPECT_EQ(head->closes, 0);
  EXPECT_EQ(table.sweep(kNow + 31s), std::nullopt);
  EXPECT_EQ(idle->closes, 1);

  // With no timer armed, the next deadline arms it, and again after a cancelled timer.
  EXPECT_EQ(table.set_deadline(*head, kNow + 60s), kNow + 60s);
  table.disarmed();
  EXPECT_EQ(table.set_deadline(*head, kNow + 70s), kNow + 70s);
}

}  // namespace
}  // namespace vo
