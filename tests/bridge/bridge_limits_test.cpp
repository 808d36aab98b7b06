// The bridge against local programs without the token, and clients that stop reading, over real
// loopback sockets: hundreds of connections churning at the connection limit, bodies sent to token
// routes without the token, replies and events nobody takes, and an idle event stream.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_fixture.h"
#include "bridge/bridge_http_server.h"
#include "bridge/bridge_router.h"
#include "bridge/hub/hub_events.h"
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

// Connections without the token that each send the start of a head and then a byte a second,
// opened again as soon as the server closes them, on a thread of their own.
class HeadDribblers {
 public:
  HeadDribblers(std::uint16_t port, std::size_t count)
      : address_(test::loopback_address(port)), slots_(count), thread_([this] { run(); }) {}
  ~HeadDribblers() {
    stop_ = true;
    thread_.join();
    for (Slot& slot : slots_) {
      if (slot.fd >= 0) ::close(slot.fd);
    }
  }
  HeadDribblers(const HeadDribblers&) = delete;
  HeadDribblers& operator=(const HeadDribblers&) = delete;

  // Connections the server closed and that were opened again.
  std::size_t reopened() const { return reopened_.load(); }

 private:
  struct Slot {
    int fd = -1;
    bool connecting = false;
    SteadyClock::time_point next_byte;
  };

  void open(Slot& slot) {
    if (slot.fd >= 0) ::close(slot.fd);
    slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    slot.connecting = true;
    if (slot.fd < 0) return;
    if (::connect(slot.fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0 &&
        errno != EINPROGRESS) {
      ::close(slot.fd);
      slot.fd = -1;
    }
  }

  void run() {
    static constexpr std::string_view kStart =
        "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (Slot& slot : slots_) open(slot);
    std::vector<pollfd> polled(slots_.size());
    while (!stop_) {
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        polled[i] =
            pollfd{slots_[i].fd, static_cast<short>(slots_[i].connecting ? POLLOUT : POLLIN), 0};
      }
      ::poll(polled.data(), polled.size(), 50);
      const auto now = SteadyClock::now();
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.fd < 0) {
          open(slot);
          continue;
        }
        const short events = polled[i].revents;
        if (slot.connecting) {
          if (events == 0) continue;
          int failure = 0;
          socklen_t size = sizeof failure;
          ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &failure, &size);
          if (failure != 0 || ::send(slot.fd, kStart.data(), kStart.size(), MSG_NOSIGNAL) !=
                                  static_cast<ssize_t>(kStart.size())) {
            open(slot);
            continue;
          }
          slot.connecting = false;
          slot.next_byte = now + 1s;
          continue;
        }
        if (events != 0) {  // the server closed it (it never answers an unfinished head)
          ++reopened_;
          open(slot);
          continue;
        }
        if (now >= slot.next_byte) {
          slot.next_byte = now + 1s;
          if (::send(slot.fd, "a", 1, MSG_NOSIGNAL) != 1) open(slot);
        }
      }
    }
  }

  const sockaddr_in address_;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
  std::thread thread_;
};

TEST(BridgeLimits, AnAuthorisedClientGetsInWhileHundredsChurnAtTheLimit) {
  OpenFileLimit limit;
  // 600 connections here and up to 512 on the server's side.
  if (!limit.raise_to(4096)) GTEST_SKIP() << "the hard open-file limit is below 4096";
  BridgeFixture f;
  f.start(kToken);
  HeadDribblers hostile(f.port, 600);
  ASSERT_TRUE(eventually([] { return open_bridge_connections() >= 512; }, 30s))
      << open_bridge_connections() << " held";
  ASSERT_TRUE(eventually([&] { return hostile.reopened() > 0; }, 10s)) << "nothing churns";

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

TEST(BridgeLimits, BodiesWithoutTheTokenAreRefusedAtTheirHeads) {
  OpenFileLimit limit;
  if (!limit.raise_to(2048)) GTEST_SKIP() << "the hard open-file limit is below 2048";
  BridgeFixture f;
  f.start(kToken);
  constexpr std::size_t kClients = 400;
  const std::string body(1024 * 1024, ' ');
  const std::string head =
      head_only("POST", "/insert", f.host(), {kJson, content_length(body.size())});
  const std::uint64_t resident_before = test::resident_bytes();

  std::vector<RawConnection> clients;
  for (std::size_t i = 0; i < kClients; ++i) {
    auto client = RawConnection::open(f.port);
    ASSERT_TRUE(client) << "client " << i;
    ASSERT_TRUE(client->send(head));
    clients.push_back(std::move(*client));
  }
  // Every one is answered before a byte of its body was sent; what they send after it is
  // dropped, not kept.
  for (std::size_t i = 0; i < kClients; ++i) {
    auto reply = clients[i].read_reply(within(10s));
    ASSERT_TRUE(reply) << "client " << i << " got no answer to its head";
    EXPECT_EQ(reply->status, 401) << "client " << i;
    (void)clients[i].send(body);  // fails once the server has closed the connection
  }
  const std::uint64_t resident_after = test::resident_bytes();
  EXPECT_LT(resident_after, resident_before + 20 * 1024 * 1024)
      << (resident_after - resident_before) / 1024 << " KiB more while " << kClients
      << " bodies of 1 MiB were refused";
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

  // Events of 16 KiB, each read by the one listener before the next: the other never reads.
  const std::string text(16 * 1024, 'x');
  bool closed = false;
  for (int i = 0; i < 500 && !closed; ++i) {
    const std::string marker = "event " + std::to_string(i) + " ";
    publish_bridge_event(*f.hub, kTranscriptReadyEvent, {{"text", marker + text}});
    ASSERT_TRUE(reading->read_until(marker, within())) << "the reading listener lost " << marker;
    closed = f.hub->events().receiver_count() == 1;
  }
  EXPECT_TRUE(closed) << "the listener that never reads is still held";
  // The one that reads keeps getting events.
  publish_bridge_event(*f.hub, kRecordingStartedEvent, nlohmann::json::object());
  EXPECT_TRUE(reading->read_until("recording_started", within()));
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
