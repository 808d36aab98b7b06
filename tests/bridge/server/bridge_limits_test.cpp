// The bridge's limits over real loopback sockets: bodies sent to token routes without the token,
// each route's body limit, replies and events nobody takes, the largest events to a listener that
// reads, and an idle event stream.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_fixture.h"
#include "bridge/hub/hub_events.h"
#include "bridge/routes/bridge_router.h"
#include "bridge/server/bridge_http_server.h"
#include "support/open_file_limit.h"
#include "support/thread_usage.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::BridgeFixture;
using test::eventually;
using test::OpenFileLimit;
using test::RawConnection;
using test::since;
using test::within;
using SteadyClock = std::chrono::steady_clock;

constexpr char kToken[] = "vo_0123456789abcdef0123456789abcdef";
const std::pair<std::string, std::string> kJson{"Content-Type", "application/json"};
const std::pair<std::string, std::string> kBearer{"Authorization", std::string("Bearer ") + kToken};
const std::pair<std::string, std::string> kChunked{"Transfer-Encoding", "chunked"};

std::pair<std::string, std::string> content_length(std::uint64_t size) {
  return {"Content-Length", std::to_string(size)};
}

// The head of a request whose body is still to come, framed as `headers` say.
std::string head_only(std::string_view method, std::string_view target, std::string_view host,
                      const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = std::string(method) + " " + std::string(target) +
                     " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

TEST(BridgeLimits, BodiesWithoutTheTokenAreRefusedAtTheirHeads) {
  OpenFileLimit limit;
  if (!limit.raise_to(2048)) GTEST_SKIP() << "the hard open-file limit is below 2048";
  BridgeFixture f;
  f.start(kToken);
  constexpr std::size_t kClients = 400;
  // Within the route's limit: read whole, the bodies would be 80 MB.
  const std::string body(200 * 1024, ' ');
  const std::string request =
      head_only("POST", "/insert", f.host(), {kJson, content_length(body.size())}) + body;
  const std::uint64_t taken_before = bridge_request_bytes_taken();

  // Sent whole without waiting, as a hostile program would: each is answered at its head, and
  // what follows the head is drained and dropped, not taken in.
  std::vector<RawConnection> clients;
  for (std::size_t i = 0; i < kClients; ++i) {
    auto client = RawConnection::open(f.port);
    ASSERT_TRUE(client) << "client " << i;
    (void)client->send(request);  // may fail once the server has closed the connection
    clients.push_back(std::move(*client));
  }
  for (std::size_t i = 0; i < kClients; ++i) {
    auto reply = clients[i].read_reply(within(10s));
    ASSERT_TRUE(reply) << "client " << i << " got no answer";
    EXPECT_EQ(reply->status, 401) << "client " << i;
  }
  // No more than the first read of each request, which holds its head.
  const std::uint64_t taken = bridge_request_bytes_taken() - taken_before;
  EXPECT_LT(taken, kClients * 8 * 1024)
      << taken / 1024 << " KiB taken in while " << kClients << " bodies of 200 KiB were refused";
}

TEST(BridgeLimits, EachRouteTakesABodyUpToItsLimit) {
  struct Row {
    const char* method;
    const char* target;
    std::uint64_t limit;
  };
  const Row rows[] = {
      {"POST", "/context", kTermsBodyLimit}, {"POST", "/vocab/suggest", kTermsBodyLimit},
      {"POST", "/insert", kInsertBodyLimit}, {"POST", "/mcp", kMcpBodyLimit},
      {"GET", "/health", kNoBodyLimit},
  };
  BridgeFixture f;
  f.start(kToken);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    // One byte more than the route takes: refused as soon as the head is read.
    auto past = RawConnection::open(f.port);
    ASSERT_TRUE(past);
    ASSERT_TRUE(past->send(head_only(row.method, row.target, f.host(),
                                     {kJson, kBearer, content_length(row.limit + 1)})));
    auto refused = past->read_reply(within());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);

    // As much as it takes is read (and then judged as the route's body).
    const std::string at_limit(static_cast<std::size_t>(row.limit), ' ');
    auto taken = f.request(row.method, row.target, {kJson, kBearer}, at_limit);
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->status, 413);

    // A body without a length is counted as it comes.
    auto chunked = RawConnection::open(f.port);
    ASSERT_TRUE(chunked);
    ASSERT_TRUE(
        chunked->send(head_only(row.method, row.target, f.host(), {kJson, kBearer, kChunked})));
    const std::string chunk = "2000\r\n" + std::string(0x2000, ' ') + "\r\n";
    for (std::uint64_t sent = 0; sent <= row.limit; sent += 0x2000) {
      if (!chunked->send(chunk)) break;
    }
    auto counted = chunked->read_reply(within());
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->status, 413);
  }
}

// A client socket that gives up sending after a short while once the server stops reading.
class UnreadClient {
 public:
  explicit UnreadClient(std::uint16_t port)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in address = test::loopback_address(port);
    const timeval patience{0, 500'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~UnreadClient() { ::close(fd_); }
  UnreadClient(const UnreadClient&) = delete;
  UnreadClient& operator=(const UnreadClient&) = delete;

  bool connected() const { return connected_; }

  // Sends `request` again and again until the server takes no more (or `most` bytes went).
  std::size_t pipeline(const std::string& request, std::size_t most) {
    std::size_t sent = 0;
    while (sent < most) {
      const ssize_t got = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
      if (got <= 0) break;
      sent += static_cast<std::size_t>(got);
    }
    return sent;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(BridgeLimits, APipeliningClientThatNeverReadsIsClosedWithinTheWriteDeadline) {
  struct Row {
    const char* name;
    std::string request;
  };
  BridgeServerTimings timings;
  timings.write_progress = 1s;
  BridgeFixture f(timings);
  f.start(kToken);
  const std::string insert_body = R"({"text":")" + std::string(200 * 1024, 'a') + R"("})";
  const Row rows[] = {
      {"inserts with the token",
       test::request_bytes("POST", "/insert", f.host(), {kJson, kBearer}, insert_body)},
      {"settings without the token", test::request_bytes("GET", "/config", f.host(), {})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(eventually([] { return open_bridge_connections() == 0; }));
    UnreadClient client(f.port);
    ASSERT_TRUE(client.connected());
    // The replies pile up until the socket buffers are full and the server's write waits.
    client.pipeline(row.request, 256 * 1024 * 1024);
    const auto stalled = SteadyClock::now();
    EXPECT_TRUE(eventually([] { return open_bridge_connections() == 0; }, 10s))
        << "still held " << since(stalled).count() << " ms after the client stopped reading";
  }
}

TEST(BridgeLimits, AListenerThatNeverReadsIsClosedPastItsBound) {
  BridgeServerTimings timings;
  // Only the bound may close the stream here.
  timings.write_progress = 120s;
  BridgeFixture f(timings);
  f.start(kToken);
  auto stuck = f.listen(kToken);
  ASSERT_TRUE(stuck);
  auto reading = f.listen(kToken);
  ASSERT_TRUE(reading);
  ASSERT_TRUE(eventually([&] { return f.hub->events().receiver_count() == 2; }));

  // Events of 16 KiB, each read by the one listener before the next: the other never reads, and
  // is let go once it has left the bound unread for the stall time.
  const std::string text(16 * 1024, 'x');
  bool closed = false;
  const auto start = SteadyClock::now();
  for (int i = 0; !closed && since(start) < 20s; ++i) {
    const std::string marker = "event " + std::to_string(i) + " ";
    publish_bridge_event(*f.hub, kTranscriptReadyEvent, {{"text", marker + text}});
    ASSERT_TRUE(reading->read_until(marker, within())) << "the reading listener lost " << marker;
    closed = f.hub->events().receiver_count() == 1;
  }
  EXPECT_TRUE(closed) << "the listener that never reads is still held";
  EXPECT_GE(since(start), timings.stream_stall);
  // The one that reads keeps getting events.
  publish_bridge_event(*f.hub, kRecordingStartedEvent, nlohmann::json::object());
  EXPECT_TRUE(reading->read_until("recording_started", within()));
}

// Reads an /events stream on a thread of its own as fast as events come, and keeps the data of
// each event, until the stream ends.
class StreamReader {
 public:
  explicit StreamReader(RawConnection connection)
      : connection_(std::move(connection)), thread_([this] { run(); }) {}
  ~StreamReader() {
    stop_ = true;
    thread_.join();
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Waits until every id was read, or the stream ended; the data read by then, by id.
  std::map<std::string, nlohmann::json> wait_for(const std::set<std::string>& ids) {
    std::unique_lock guard(lock_);
    read_.wait_for(guard, 20s, [&] {
      return ended_ || std::ranges::all_of(ids, [&](const auto& id) { return data_.count(id); });
    });
    return data_;
  }
  bool ended() {
    std::lock_guard guard(lock_);
    return ended_;
  }

 private:
  void run() {
    while (!stop_) {
      auto event = connection_.read_until("\n\n", within(100ms));
      std::lock_guard guard(lock_);
      if (event && event->starts_with("data: ")) {
        auto data = nlohmann::json::parse(event->substr(6)).at("data");
        const std::string id = data.value("id", "");
        data_[id] = std::move(data);
      } else if (!event && connection_.closed_by_server(SteadyClock::now())) {
        ended_ = true;
      }
      read_.notify_all();
      if (ended_) return;
    }
  }

  RawConnection connection_;
  std::mutex lock_;
  std::condition_variable read_;
  std::map<std::string, nlohmann::json> data_;
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(BridgeLimits, InsertsUpToTheBodyLimitReachAListenerThatReads) {
  struct Row {
    const char* name;
    std::size_t unsent_limit;
  };
  const Row rows[] = {
      {"the default bound", BridgeServerTimings{}.stream_unsent_limit},
      // The events then go out in pieces, each as the client has taken the ones before.
      {"a bound below one event", 64 * 1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BridgeServerTimings timings;
    timings.stream_unsent_limit = row.unsent_limit;
    BridgeFixture f(timings);
    f.start(kToken);
    auto listener = f.listen(kToken);
    ASSERT_TRUE(listener);
    StreamReader reader(std::move(*listener));
    std::map<std::string, std::size_t> sent;  // text length by id

    // The largest body the route takes, whole: one byte more is refused.
    const auto body_of = [](std::size_t text_length) {
      return R"({"text":")" + std::string(text_length, 'w') + R"("})";
    };
    auto past = f.post_json("/insert", body_of(kInsertBodyLimit - 10));
    ASSERT_TRUE(past);
    ASSERT_EQ(past->status, 413);
    const std::string largest = body_of(kInsertBodyLimit - 11);
    auto reply = f.post_json("/insert", largest);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    sent[nlohmann::json::parse(reply->body).at("id")] = kInsertBodyLimit - 11;

    // Four of 90 KiB at once.
    std::vector<RawConnection> posts;
    for (char letter = 'a'; letter < 'e'; ++letter) {
      auto post = RawConnection::open(f.port);
      ASSERT_TRUE(post);
      const std::string body = R"({"text":")" + std::string(90 * 1024, letter) + R"("})";
      ASSERT_TRUE(post->send(test::request_bytes("POST", "/insert", f.host(),
                                                 {kJson, kBearer, {"Connection", "close"}}, body)));
      posts.push_back(std::move(*post));
    }
    for (RawConnection& post : posts) {
      auto answered = post.read_reply(within());
      ASSERT_TRUE(answered);
      ASSERT_EQ(answered->status, 200);
      sent[nlohmann::json::parse(answered->body).at("id")] = 90 * 1024;
    }

    std::set<std::string> ids;
    for (const auto& [id, length] : sent) ids.insert(id);
    const auto received = reader.wait_for(ids);
    for (const auto& [id, length] : sent) {
      const auto found = received.find(id);
      ASSERT_NE(found, received.end()) << "the event of " << length << " bytes never came";
      EXPECT_EQ(found->second.at("text").get<std::string>().size(), length);
    }
    EXPECT_FALSE(reader.ended()) << "the listener was closed";
    EXPECT_EQ(f.hub->events().receiver_count(), 1u);
  }
}

TEST(BridgeLimits, AnIdleStreamWakesTheBridgeAtMostOnceASecond) {
  BridgeServerTimings timings;
  timings.keep_alive = 3s;
  BridgeFixture f(timings);
  f.start(kToken);
  auto listener = f.listen(kToken);
  ASSERT_TRUE(listener);
  ASSERT_TRUE(eventually([] { return open_bridge_connections() == 1; }));
  const test::ThreadUsageReader bridge_thread(test::thread_folder("bridge-io"));
  std::this_thread::sleep_for(200ms);

  const auto before = bridge_thread.read();
  std::this_thread::sleep_for(10s);
  const auto after = bridge_thread.read();
  ASSERT_TRUE(before && after);
  EXPECT_LE(after->sleeps - before->sleeps, 10u);
  // The keep-alive comments still went out.
  EXPECT_TRUE(listener->read_until(":\n\n", within(1s)));
}

}  // namespace
}  // namespace vo
