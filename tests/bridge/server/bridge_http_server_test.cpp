// The bridge server under load, faults and hostile local programs, over real loopback sockets:
// running out of file descriptors, heads and bodies that never end, idle and vanished clients, more
// connections than it holds, and a request with many thousands of terms.

#include "bridge/server/bridge_http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bridge/bridge_fixture.h"
#include "bridge/hub/hub_events.h"
#include "bridge/routes/bridge_router.h"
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

// File descriptors this process has open, counted without opening one.
std::size_t open_descriptors() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  std::size_t open = 0;
  for (rlim_t fd = 0; fd < limit.rlim_cur && fd < 65536; ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  }
  return open;
}

// The descriptor table is full: a new descriptor is refused.
bool descriptors_exhausted() {
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
    return false;
  }
  return errno == EMFILE;
}

// A child process that holds `count` connections to the port until it is told to let go.
class ConnectionHoard {
 public:
  ConnectionHoard(std::uint16_t port, int count, rlim_t limit) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) hold(port, count, limit);  // never returns
    ::close(ready_[1]);
    ::close(release_[0]);
  }
  ~ConnectionHoard() {
    let_go();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(ready_[0]);
  }
  ConnectionHoard(const ConnectionHoard&) = delete;
  ConnectionHoard& operator=(const ConnectionHoard&) = delete;

  // The child's answer: how many connections it made (each one accepted by the kernel).
  int connected(std::chrono::milliseconds limit) {
    pollfd waiting{ready_[0], POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return -1;
    int made = -1;
    if (::read(ready_[0], &made, sizeof made) != sizeof made) return -1;
    return made;
  }

  // The child closes every connection and ends.
  void let_go() {
    if (release_[1] >= 0) ::close(release_[1]);
    release_[1] = -1;
  }

 private:
  // Only calls that are safe after fork in a threaded process.
  [[noreturn]] void hold(std::uint16_t port, int count, rlim_t limit) {
    // The test's ends of the pipes: with the write end open here too, the read would never end.
    ::close(ready_[0]);
    ::close(release_[1]);
    rlimit raised{limit, limit};
    ::setrlimit(RLIMIT_NOFILE, &raised);
    const sockaddr_in address = test::loopback_address(port);
    int made = 0;
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
      ++made;
    }
    (void)!::write(ready_[1], &made, sizeof made);
    char ignored;
    (void)!::read(release_[0], &ignored, 1);  // ends when the test closes its end
    ::_exit(0);
  }

  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(BridgeServer, AcceptSurvivesRunningOutOfFileDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checks read memory through a pipe of their own, which a full table
  // refuses: they then report every virtual call as made on a bad object.
  GTEST_SKIP() << "needs free file descriptors under the sanitizers";
#endif
  BridgeFixture f;
  f.start(kToken);
  OpenFileLimit limit;
  if (limit.hard() < 2048) GTEST_SKIP() << "the hard open-file limit is below 2048";
  // Opened while descriptors are still free.
  const test::ThreadUsageReader bridge_thread(test::thread_folder("bridge-io"));
  // Room for a few dozen connections, then every accept fails with "Too many open files".
  ASSERT_TRUE(limit.set_soft(open_descriptors() + 40));

  ConnectionHoard hoard(f.port, 1000, limit.hard());
  ASSERT_EQ(hoard.connected(20s), 1000);
  ASSERT_TRUE(eventually(descriptors_exhausted, 5s)) << "the server did not fill the table";
  // Accepts keep failing for a while, each after a pause: the loop must not spin meanwhile.
  const auto before = bridge_thread.read();
  std::this_thread::sleep_for(1s);
  const auto after = bridge_thread.read();
  ASSERT_TRUE(before && after);
  EXPECT_LT(after->cpu - before->cpu, 150ms)
      << "the bridge thread was busy while no accept could succeed";

  hoard.let_go();
  const auto released = SteadyClock::now();
  EXPECT_TRUE(f.answers_health(1s)) << "no answer " << since(released).count() << " ms after";
  EXPECT_TRUE(f.hub->server_running());
}

TEST(BridgeServer, AHeadDribbledAByteASecondIsClosedWithinElevenSeconds) {
  BridgeFixture f;
  f.start(kToken);
  auto slow = RawConnection::open(f.port);
  ASSERT_TRUE(slow);
  const std::string head = test::request_bytes("GET", "/health", f.host(), {});
  const auto start = SteadyClock::now();
  bool closed = false;
  for (const char byte : head) {
    if (!slow->send(std::string_view(&byte, 1))) break;
    if ((closed = slow->closed_by_server(within(1s)))) break;
    if (since(start) > 15s) break;
  }
  if (!closed) closed = slow->closed_by_server(within(1s));
  const auto took = since(start);
  EXPECT_TRUE(closed) << "still open after " << took.count() << " ms";
  EXPECT_LT(took, 11s);
  EXPECT_GE(took, 9500ms) << "the head had ten seconds";
  EXPECT_EQ(slow->unread(), "") << "closed without a reply";
  EXPECT_EQ(f.request("GET", "/health")->status, 200);
}

TEST(BridgeServer, ABodyHeldBackIsClosedAndALongHandlingIsNot) {
  BridgeServerTimings timings;
  timings.request_body = 500ms;
  BridgeFixture f(timings);
  f.start(kToken);
  const std::vector<std::pair<std::string, std::string>> headers{
      {"Authorization", std::string("Bearer ") + kToken}, {"Content-Type", "application/json"}};
  const std::string body = R"({"id":1,"method":"tools/call","params":{"name":"dictation_start"}})";
  const std::string request = test::request_bytes("POST", "/mcp", f.host(), headers, body);
  const std::size_t head_size = request.size() - body.size();

  // Half the body, then nothing: closed without a reply once the body's time is up.
  auto held_back = RawConnection::open(f.port);
  ASSERT_TRUE(held_back);
  ASSERT_TRUE(held_back->send(std::string_view(request).substr(0, head_size + body.size() / 2)));
  const auto start = SteadyClock::now();
  EXPECT_TRUE(held_back->closed_by_server(within(3s)));
  EXPECT_GE(since(start), 400ms) << "the body had half a second";
  EXPECT_EQ(held_back->unread(), "");

  // A body that comes whole in time, in two parts, is answered; so is a request whose handling
  // takes longer than a body may.
  auto slow = RawConnection::open(f.port);
  ASSERT_TRUE(slow);
  ASSERT_TRUE(slow->send(std::string_view(request).substr(0, head_size + 10)));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(slow->send(std::string_view(request).substr(head_size + 10)));
  // The start waits on the main thread, which this test runs only later.
  ASSERT_TRUE(eventually([&] { return f.session.main_thread->pending() == 1; }));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(f.session.main_thread->run_pending(), 1u);
  const auto reply = slow->read_reply(within());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_NE(reply->body.find(R"(\"started\":true)"), std::string::npos) << reply->body;
}

TEST(BridgeServer, IdleConnectionsAreClosedAndBusyOnesKept) {
  BridgeServerTimings timings;
  timings.idle_keep_alive = 400ms;
  BridgeFixture f(timings);
  f.start(kToken);

  // Requests closer together than the idle limit keep a connection open, well past it.
  auto busy = RawConnection::open(f.port);
  ASSERT_TRUE(busy);
  // The server's idle time begins after it answered, which is after the request went out.
  auto last_request = SteadyClock::now();
  for (int i = 0; i < 6; ++i) {
    last_request = SteadyClock::now();
    ASSERT_TRUE(busy->send(test::request_bytes("GET", "/health", f.host(), {})));
    auto reply = busy->read_reply(within());
    ASSERT_TRUE(reply) << "request " << i;
    EXPECT_EQ(reply->status, 200);
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_TRUE(busy->closed_by_server(within(3s))) << "idle after its last reply";
  EXPECT_GE(since(last_request), 400ms);

  // A connection that never sends a byte is idle too.
  auto silent = RawConnection::open(f.port);
  ASSERT_TRUE(silent);
  EXPECT_TRUE(silent->closed_by_server(within(3s)));
}

TEST(BridgeServer, AClosedListenerIsReleasedWithinASecond) {
  BridgeFixture f;
  f.start(kToken);
  AppConfig settings = f.session.state->config.get();
  settings.cursorIntegration.preferExtensionInsert = true;
  {
    auto listener = f.listen(kToken);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(eventually([&] { return f.hub->events().receiver_count() == 1; }));
    EXPECT_TRUE(deliver_to_extension(*f.hub, "to the listener", settings));
    ASSERT_TRUE(listener->read_until("to the listener", within()));
  }
  const auto closed = SteadyClock::now();
  EXPECT_TRUE(eventually([&] { return f.hub->events().receiver_count() == 0; }, 1s))
      << "still subscribed " << since(closed).count() << " ms after the client closed";
  EXPECT_TRUE(eventually([] { return open_bridge_connections() == 0; }, 1s));
  // The extension still counts as seen, but nobody would get the text.
  EXPECT_TRUE(f.hub->extension_connected());
  EXPECT_FALSE(deliver_to_extension(*f.hub, "to nobody", settings));
}

TEST(BridgeServer, PastTheLimitTheOldestIdleConnectionMakesRoom) {
  BridgeServerTimings timings;
  timings.max_connections = 4;
  BridgeFixture f(timings);
  f.start(kToken);
  ASSERT_TRUE(eventually([] { return open_bridge_connections() == 0; }));

  auto listener = f.listen(kToken);
  ASSERT_TRUE(listener);
  std::vector<RawConnection> idle;
  for (int i = 0; i < 3; ++i) {
    auto connection = RawConnection::open(f.port);
    ASSERT_TRUE(connection);
    idle.push_back(std::move(*connection));
    ASSERT_TRUE(eventually([&] { return open_bridge_connections() == 2u + i; }));
  }

  // The fifth connection: the oldest idle one is closed for it; the stream stays.
  auto fifth = RawConnection::open(f.port);
  ASSERT_TRUE(fifth);
  ASSERT_TRUE(fifth->send(test::request_bytes("GET", "/health", f.host(), {})));
  auto reply = fifth->read_reply(within());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(idle[0].closed_by_server(within(2s)));
  EXPECT_FALSE(idle[1].closed_by_server(within(100ms)));
  EXPECT_FALSE(idle[2].closed_by_server(within(100ms)));
  EXPECT_TRUE(eventually([] { return open_bridge_connections() == 4; }));

  publish_bridge_event(*f.hub, kRecordingStartedEvent, nlohmann::json::object());
  EXPECT_TRUE(listener->read_until("recording_started", within()));

  // Event streams are never closed to make room: with nothing but streams held, a new
  // connection is turned away instead.
  idle.clear();
  fifth.reset();
  ASSERT_TRUE(eventually([] { return open_bridge_connections() == 1; }));
  std::vector<RawConnection> listeners;
  listeners.push_back(std::move(*listener));
  for (int i = 0; i < 3; ++i) {
    auto another = f.listen(kToken);
    ASSERT_TRUE(another);
    listeners.push_back(std::move(*another));
  }
  auto turned_away = RawConnection::open(f.port);
  ASSERT_TRUE(turned_away);
  EXPECT_TRUE(turned_away->closed_by_server(within(2s)));
  publish_bridge_event(*f.hub, kRecordingStartedEvent, nlohmann::json::object());
  for (auto& stream : listeners) {
    EXPECT_TRUE(stream.read_until("recording_started", within()));
  }
}

TEST(BridgeServer, HealthAnswersWhileManyTermsAreMerged) {
  BridgeFixture f;
  f.start(kToken);
  // As many terms as the route's body limit lets in.
  std::string body = R"({"terms":[)";
  for (int i = 0;; ++i) {
    std::string term = (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
    if (body.size() + term.size() + 2 > kTermsBodyLimit) break;
    body += term;
  }
  body += "]}";
  auto post = RawConnection::open(f.port);
  ASSERT_TRUE(post);
  ASSERT_TRUE(post->send(test::request_bytes(
      "POST", "/vocab/suggest", f.host(),
      {{"Content-Type", "application/json"}, {"Authorization", std::string("Bearer ") + kToken}},
      body)));

  // /health probes, one after another, until the terms are merged: none waits for the merge.
  std::optional<test::HttpReply> merged;
  for (int probe = 0; probe < 50 && !merged; ++probe) {
    const auto start = SteadyClock::now();
    auto health = f.request("GET", "/health", {}, {}, 2s);
    EXPECT_TRUE(health && health->status == 200) << "probe " << probe;
    EXPECT_LT(since(start), 100ms) << "probe " << probe;
    merged = post->read_reply(within(20ms));
  }
  if (!merged) merged = post->read_reply(within(10s));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->status, 204);
  const auto held = f.hub->suggested_terms();
  ASSERT_EQ(held.size(), 48u);
  EXPECT_EQ(held.front(), "t0");
  EXPECT_EQ(held.back(), "t47");
}

}  // namespace
}  // namespace vo
