// The bridge server's life with the settings: start with a new token, restart with a stream
// open, token rotation, a port another program holds, disabling, overlapping starts, and the
// status the settings page shows.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "bridge/bridge_fixture.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::BridgeFixture;
using test::within;

// Drives a bridge server over loopback sockets through the fixture and compares what clients see
// with the config, the recorded settings writes and the token file. Editing the config through
// `set_bridge` starts and stops nothing; `apply_bridge_settings` or `rotate_bridge_token` has to
// follow. Servers come up and end in their own time, so the tests poll `/health` before they
// connect and `live_bridge_servers` before they count. One test works on a bare hub instead, to
// fix the order in which two servers report.
constexpr char kToken[] = "vo_ffeeddccbbaa99887766554433221100";

// A file that can't be opened reads as an empty string, which fails the comparison with a token.
// Binary mode keeps every byte, so a trailing newline in the token file would fail it too.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A listening socket of another program on the port.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = test::loopback_address(port);
    // `held_` is true only if both calls succeed, so a test must check `held()` before relying on
    // the port being taken. The descriptor stays open as long as the object, which keeps the port
    // occupied until the test ends.
    held_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0;
  }
  ~PortHolder() { ::close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Takes the token as an argument rather than from the config, so that outdated ones can be tried.
// The empty term list is a valid body, which leaves the token to decide between 204 and 401; -1
// means no reply came.
int statusOf(BridgeFixture& f, std::string_view target, const std::string& token) {
  auto reply = f.request(
      "POST", target, {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
      R"({"terms":[]})");
  return reply ? reply->status : -1;
}

TEST(BridgeLifecycle, StartingWithoutATokenMakesWritesAndServesOne) {
  BridgeFixture f;
  f.set_bridge(true, f.port, "");
  apply_bridge_settings(f.hub);
  // Running from the moment it was started, before the bind has completed.
  EXPECT_TRUE(get_bridge_status(f.session.app).serverRunning);
  ASSERT_TRUE(f.answers_health());

  const std::string token = f.token();
  // The whole string must match: `vo_` and 32 lowercase hex digits, 35 characters in all.
  EXPECT_TRUE(std::regex_match(token, std::regex("vo_[0-9a-f]{32}"))) << token;
  // Exactly one save: making the token must not write the settings a second time.
  ASSERT_EQ(f.writer->written().size(), 1u);
  EXPECT_EQ(f.writer->written().back().bridge.token, token);
  EXPECT_EQ(read_file(f.data / "bridge.token"), token);
  struct stat info {};
  ASSERT_EQ(::stat((f.data / "bridge.token").c_str(), &info), 0);
  // The mask drops the file type bits from `st_mode`; what remains must be read and write for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(statusOf(f, "/vocab/suggest", token), 204);
  EXPECT_TRUE(get_bridge_status(f.session.app).serverRunning);
}

TEST(BridgeLifecycle, RestartWithAStreamOpenEndsTheStreamAndBindsAtOnce) {
  // One bind attempt only: the new server must get the port at the first try.
  BridgeServerTimings timings;
  timings.bind_attempts = 1;
  BridgeFixture f(timings);
  f.start(kToken);
  auto listener = f.listen(kToken);
  ASSERT_TRUE(listener);
  // This request doesn't ask for the connection to be closed, so under HTTP/1.1 it stays open.
  // Reading the reply makes sure the server has accepted it and that it is idle when the restart
  // comes.
  auto idle = test::RawConnection::open(f.port);
  ASSERT_TRUE(idle);
  ASSERT_TRUE(idle->send(test::request_bytes("GET", "/health", f.host(), {})));
  ASSERT_TRUE(idle->read_reply(within()));

  apply_bridge_settings(f.hub);  // what every settings save does
  EXPECT_TRUE(listener->closed_by_server(within()));
  EXPECT_TRUE(idle->closed_by_server(within())) << "an idle keep-alive connection stayed open";
  EXPECT_TRUE(f.answers_health());
  // The old server may still be ending while the new one already answers, so the count is polled
  // until it falls to one.
  EXPECT_TRUE(test::eventually([] { return live_bridge_servers() == 1; }));
  EXPECT_TRUE(get_bridge_status(f.session.app).serverRunning);
  EXPECT_TRUE(f.session.events->names().empty()) << "no toast: the bind succeeded";
}

TEST(BridgeLifecycle, RotatingTwiceLeavesOnlyTheLastTokenWorking) {
  BridgeFixture f;
  f.start(kToken);
  auto old_listener = f.listen(kToken);
  ASSERT_TRUE(old_listener);

  auto second = rotate_bridge_token(f.session.app);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(old_listener->closed_by_server(within()))
      << "a listener holding the old token went on receiving";
  // The old stream closing doesn't show that the new server is listening yet, so the next listener
  // has to wait for this.
  ASSERT_TRUE(f.answers_health());
  auto second_listener = f.listen(*second);
  ASSERT_TRUE(second_listener);

  auto third = rotate_bridge_token(f.session.app);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(second_listener->closed_by_server(within()));
  ASSERT_TRUE(f.answers_health());

  EXPECT_NE(*second, *third);
  EXPECT_EQ(statusOf(f, "/vocab/suggest", kToken), 401);
  EXPECT_EQ(statusOf(f, "/vocab/suggest", *second), 401);
  EXPECT_EQ(statusOf(f, "/vocab/suggest", *third), 204);
  EXPECT_EQ(f.token(), *third);
  EXPECT_EQ(f.writer->written().back().bridge.token, *third);
  EXPECT_EQ(read_file(f.data / "bridge.token"), *third);
}

TEST(BridgeLifecycle, AFailedRotationChangesNothing) {
  BridgeFixture f;
  f.start(kToken);
  // Gives the file known content, so the check after the failed rotation can tell that it was left
  // alone.
  ASSERT_TRUE(write_bridge_token(kToken));
  f.writer->fail_with("Disk full");
  auto rotated = rotate_bridge_token(f.session.app);
  ASSERT_FALSE(rotated);
  EXPECT_EQ(rotated.error(), "Disk full");
  EXPECT_EQ(f.token(), kToken);
  EXPECT_EQ(read_file(f.data / "bridge.token"), kToken);
  EXPECT_EQ(statusOf(f, "/vocab/suggest", kToken), 204);
}

TEST(BridgeLifecycle, RotatingWhileDisabledWritesTheTokenAndStartsNothing) {
  BridgeFixture f;
  // The settings are not applied here, so any server found later would have been started by the
  // rotation itself.
  f.set_bridge(false, f.port, kToken);
  auto rotated = rotate_bridge_token(f.session.app);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(read_file(f.data / "bridge.token"), *rotated);
  EXPECT_FALSE(get_bridge_status(f.session.app).serverRunning);
  EXPECT_EQ(live_bridge_servers(), 0u);
}

TEST(BridgeLifecycle, APortHeldByAnotherProgramShowsTheToastAndStaysDown) {
  BridgeServerTimings timings;
  timings.bind_retry_interval = 5ms;
  // Three attempts 5 ms apart let the server give up quickly, and the single toast expected below
  // shows that the attempts don't each report a failure.
  timings.bind_attempts = 3;
  BridgeFixture f(timings);
  // The fixture has already picked its port; the holder must take it before the settings are
  // applied, or the server could bind first.
  PortHolder holder(f.port);
  ASSERT_TRUE(holder.held());
  f.set_bridge(true, f.port, kToken);
  apply_bridge_settings(f.hub);

  ASSERT_TRUE(test::eventually([&] { return !f.session.events->events().empty(); }));
  const auto events = f.session.events->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "velmora-ondrel://toast");
  EXPECT_EQ(events[0].window, "");
  // The payload is JSON text, so the quotes around the message are part of the expected value.
  EXPECT_EQ(events[0].payload,
            "\"Cursor bridge failed to start on port " + std::to_string(f.port) + "\"");
  EXPECT_TRUE(test::eventually([] { return live_bridge_servers() == 0; }));
  EXPECT_FALSE(get_bridge_status(f.session.app).serverRunning);
}

TEST(BridgeLifecycle, DisablingStopsTheServerAndKeepsTheTokenFile) {
  BridgeFixture f;
  f.start(kToken);
  f.set_bridge(false, f.port, kToken);
  // Makes the file differ from the config's token. Finding `vo_kept` afterwards shows that
  // disabling neither deleted the file nor rewrote it from the config.
  ASSERT_TRUE(write_bridge_token("vo_kept"));
  apply_bridge_settings(f.hub);
  EXPECT_TRUE(test::eventually([] { return live_bridge_servers() == 0; }));
  EXPECT_FALSE(get_bridge_status(f.session.app).serverRunning);
  EXPECT_FALSE(test::RawConnection::open(f.port)) << "still listening";
  EXPECT_EQ(read_file(f.data / "bridge.token"), "vo_kept");
  EXPECT_EQ(f.token(), kToken);
}

TEST(BridgeLifecycle, OverlappingStartsLeaveOneServerRunning) {
  BridgeFixture f;
  f.set_bridge(true, f.port, kToken);
  // No waiting between the calls, so later starts can arrive while earlier servers are still
  // binding.
  for (int i = 0; i < 5; ++i) apply_bridge_settings(f.hub);
  ASSERT_TRUE(f.answers_health());
  EXPECT_TRUE(test::eventually([] { return live_bridge_servers() == 1; }));
  EXPECT_TRUE(get_bridge_status(f.session.app).serverRunning);

  // Enabled and at once disabled again: the server that never got to bind must not claim to run.
  apply_bridge_settings(f.hub);
  f.set_bridge(false, f.port, kToken);
  apply_bridge_settings(f.hub);
  EXPECT_TRUE(test::eventually([] { return live_bridge_servers() == 0; }));
  EXPECT_FALSE(get_bridge_status(f.session.app).serverRunning);
}

TEST(BridgeLifecycle, AnEndingServerCannotClearItsSuccessorsFlag) {
  auto clock = std::make_shared<test::FakeClock>();
  auto hub = BridgeHub::create(clock);
  // `begin_server` raises the running flag at once and returns the number by which a server
  // reports later. A report counts only while its number is current, so the old server's late
  // `false` leaves the flag up, and after the last `retire_servers` even the newest number can't
  // raise it.
  const std::uint64_t old_server = hub->begin_server();
  hub->retire_servers();
  const std::uint64_t new_server = hub->begin_server();
  hub->set_server_running_if_current(old_server, false);
  EXPECT_TRUE(hub->server_running()) << "the old server's end cleared the new one's flag";
  hub->set_server_running_if_current(old_server, true);
  hub->set_server_running_if_current(new_server, false);
  EXPECT_FALSE(hub->server_running());
  hub->retire_servers();
  hub->set_server_running_if_current(new_server, true);
  EXPECT_FALSE(hub->server_running()) << "a retired server claimed to run";
}

TEST(BridgeLifecycle, StatusForTheSettingsPage) {
  BridgeFixture f;
  f.start(kToken);
  BridgeStatus status = get_bridge_status(f.session.app);
  // `start` has already had `/health` answered, yet last seen is still null: a health check
  // doesn't count as the extension connecting.
  EXPECT_EQ(
      serialize_bridge_status(status),
      R"({"enabled":true,"port":)" + std::to_string(f.port) +
          R"(,"serverRunning":true,"extensionConnected":false,"lastSeenMsAgo":null,"focus":null})");

  ASSERT_EQ(f.post_json("/context", R"({"focus":"terminal"})")->status, 204);
  // The clock is virtual, so exactly 1500.999 ms pass. The expected 1500 shows that the age is cut
  // to whole milliseconds, not rounded to 1501.
  f.session.clock->advance(1500ms + 999us);
  status = get_bridge_status(f.session.app);
  EXPECT_TRUE(status.extensionConnected);
  EXPECT_EQ(status.lastSeenMsAgo, 1500u);
  EXPECT_EQ(status.focus, "terminal");

  // Brings the age to about 46.5 seconds, by which time the extension no longer counts as
  // connected.
  f.session.clock->advance(45s);
  EXPECT_FALSE(get_bridge_status(f.session.app).extensionConnected);

  // Only the config changes and nothing is applied, so the status must take its port from the
  // config and not from the running server.
  f.session.state->config.with([](AppConfig& config) { config.bridge.port = 0; });
  EXPECT_EQ(get_bridge_status(f.session.app).port, 0);
}

}  // namespace
}  // namespace vo
