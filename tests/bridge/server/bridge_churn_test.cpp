// The token's holders against token-less connections churning at the connection limit, over real
// loopback sockets: a new client with the token gets in, event streams that read keep their
// connections and every event, and a keep-alive client with the token loses no request.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_fixture.h"
#include "bridge/hub/hub_events.h"
#include "bridge/server/bridge_http_server.h"
#include "bridge/tokenless_churn.h"
#include "support/open_file_limit.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::RawConnection;
using test::since;
using test::within;
using SteadyClock = std::chrono::steady_clock;

constexpr char kToken[] = "vo_0123456789abcdef0123456789abcdef";
const std::pair<std::string, std::string> kBearer{"Authorization", std::string("Bearer ") + kToken};

class BridgeChurn : public ::testing::Test {
 protected:
  void SetUp() override {
    // 600 connections here and up to 512 on the server's side.
    if (!limit_.raise_to(4096)) GTEST_SKIP() << "the hard open-file limit is below 4096";
    f.start(kToken);
  }

  // Starts the churn and waits until it holds the bridge at its limit.
  void churn() {
    hostile_.emplace(f.port, 600);
    ASSERT_TRUE(eventually([] { return open_bridge_connections() >= 512; }, 30s))
        << open_bridge_connections() << " held";
    ASSERT_TRUE(eventually([&] { return hostile_->reopened() > 0; }, 10s)) << "nothing churns";
  }

  test::OpenFileLimit limit_;
  test::BridgeFixture f;
  std::optional<test::TokenlessChurn> hostile_;
};

TEST_F(BridgeChurn, AnAuthorisedClientGetsIn) {
  churn();
  int answered = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto start = SteadyClock::now();
    auto reply = f.request("GET", "/status", {kBearer}, {}, 1s);
    const auto took = since(start);
    if (reply && reply->status == 200 && took <= 1s) {
      ++answered;
    } else {
      ADD_FAILURE() << "attempt " << attempt << ": " << (reply ? reply->status : 0) << " after "
                    << took.count() << " ms";
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(answered, 20);
}

TEST_F(BridgeChurn, AReadingStreamKeepsItsConnectionAndEveryEvent) {
  // The extension listens first: the oldest connection, the first to go if it counted as spare.
  auto listener = f.listen(kToken);
  ASSERT_TRUE(listener);
  churn();
  const auto start = SteadyClock::now();
  int published = 0;
  while (since(start) < 20s) {
    const std::string marker = "event " + std::to_string(published) + "!";
    publish_bridge_event(*f.hub, kTranscriptReadyEvent, {{"text", marker}});
    const bool read = listener->read_until(marker, within(5s)).has_value();
    ASSERT_TRUE(read) << marker << " did not arrive " << since(start).count() << " ms in"
                      << (listener->closed_by_server(SteadyClock::now()) ? ": closed" : "");
    ++published;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(f.hub->events().receiver_count(), 1u);
  EXPECT_FALSE(listener->closed_by_server(within(100ms)));
}

TEST_F(BridgeChurn, AKeepAliveClientWithTheTokenLosesNoRequest) {
  // The extension's poller and an MCP client's calls on one pooled connection.
  const std::string status = test::request_bytes("GET", "/status", f.host(), {kBearer});
  const std::string ping =
      test::request_bytes("POST", "/mcp", f.host(), {kBearer, {"Content-Type", "application/json"}},
                          R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  auto client = RawConnection::open(f.port);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send(status));
  ASSERT_TRUE(client->read_reply(within()));
  churn();

  for (int i = 0; i < 50; ++i) {
    const bool sent = client->send(i % 2 ? ping : status);
    auto reply = sent ? client->read_reply(within()) : std::nullopt;
    ASSERT_TRUE(reply) << "request " << i << " lost"
                       << (client->closed_by_server(SteadyClock::now()) ? ": closed" : "");
    EXPECT_EQ(reply->status, 200) << "request " << i;
    std::this_thread::sleep_for(200ms);
  }
}

// Only event streams held, all of them read, while token-less connections keep trying to get
// in: every newcomer is turned away, and no stream loses its connection or an event.
TEST(BridgeStreamsAtTheLimit, StreamsThatReadAreNeverClosedForNewcomers) {
  BridgeServerTimings timings;
  timings.max_connections = 8;
  test::BridgeFixture f(timings);
  f.start(kToken);
  ASSERT_TRUE(eventually([] { return open_bridge_connections() == 0; }));
  std::vector<RawConnection> listeners;
  for (std::size_t i = 0; i < timings.max_connections; ++i) {
    auto listener = f.listen(kToken);
    ASSERT_TRUE(listener) << "listener " << i;
    listeners.push_back(std::move(*listener));
  }
  test::TokenlessChurn hostile(f.port, 64);
  ASSERT_TRUE(eventually([&] { return hostile.reopened() > 100; }, 10s)) << "nothing churns";

  const auto start = SteadyClock::now();
  for (int published = 0; since(start) < 5s; ++published) {
    const std::string marker = "event " + std::to_string(published) + "!";
    publish_bridge_event(*f.hub, kTranscriptReadyEvent, {{"text", marker}});
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      const bool read = listeners[i].read_until(marker, within(5s)).has_value();
      ASSERT_TRUE(read) << "listener " << i << " lost " << marker << " " << since(start).count()
                        << " ms in";
    }
  }
  EXPECT_EQ(f.hub->events().receiver_count(), listeners.size());
}

}  // namespace
}  // namespace vo
