#pragma once
// A running bridge for the server tests: the application on doubles (the test thread is the
// main thread, time is virtual for the hub's stamps and event times), a temporary data folder,
// a settings writer that records what it was given (and can be made to fail), and a scripted
// hands-free start. `start` enables the bridge on a free port and waits until it answers.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.h"
#include "bridge/raw_http.h"
#include "bridge/server/bridge_http_server.h"
#include "session/session_fixture.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vo::test {

class RecordingSettingsWriter {
 public:
  Status write(const AppConfig& config) {
    std::lock_guard guard(lock_);
    if (failure_) return fail(*failure_);
    written_.push_back(config);
    return ok();
  }
  void fail_with(std::optional<std::string> failure) {
    std::lock_guard guard(lock_);
    failure_ = std::move(failure);
  }
  std::vector<AppConfig> written() const {
    std::lock_guard guard(lock_);
    return written_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<AppConfig> written_;
  std::optional<std::string> failure_;
};

// What the scripted hands-free start does with each call. By default it answers at once with
// `outcome`, setting the phase to recording on success; with `hold` set it keeps the reply for
// the test to give with `release`.
class ScriptedHandsFreeStart {
 public:
  void start(const ApplicationHandle& app, std::function<void(Status)> reply) {
    std::unique_lock guard(lock_);
    ++calls_;
    if (hold_) {
      held_.push_back(std::move(reply));
      return;
    }
    Status outcome = outcome_;
    guard.unlock();
    if (outcome) app.state().phase.set(Phase::Recording);
    reply(outcome);
  }
  void answer_with(Status outcome) {
    std::lock_guard guard(lock_);
    outcome_ = std::move(outcome);
  }
  void hold(bool hold) {
    std::lock_guard guard(lock_);
    hold_ = hold;
  }
  // Answers every held call; false when none was held.
  bool release(Status outcome) {
    std::vector<std::function<void(Status)>> held;
    {
      std::lock_guard guard(lock_);
      held.swap(held_);
    }
    for (auto& reply : held) reply(outcome);
    return !held.empty();
  }
  int calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  mutable std::mutex lock_;
  Status outcome_ = ok();
  bool hold_ = false;
  std::vector<std::function<void(Status)>> held_;
  int calls_ = 0;
};

struct BridgeFixture {
  SessionFixture session;
  TempDir data;
  std::shared_ptr<RecordingSettingsWriter> writer = std::make_shared<RecordingSettingsWriter>();
  std::shared_ptr<ScriptedHandsFreeStart> hands_free = std::make_shared<ScriptedHandsFreeStart>();
  std::shared_ptr<BridgeHub> hub = session.state->bridge_hub;
  std::uint16_t port = free_loopback_port();

  explicit BridgeFixture(BridgeServerTimings timings = {}) {
    set_bridge_server_timings(timings);
    set_bridge_services(BridgeServices{
        [writer = writer](const AppConfig& config) { return writer->write(config); },
        [path = data.path()] { return path; },
        [start = hands_free](const ApplicationHandle& app, std::function<void(Status)> reply) {
          start->start(app, std::move(reply));
        }});
    hub->attach_app(std::make_shared<ApplicationHandle>(session.app));
  }

  ~BridgeFixture() {
    // Answer anything still held so no request waits forever, stop the server and wait for
    // every server to end before the services it uses go away.
    hands_free->release(fail("test over"));
    session.state->config.with([](AppConfig& config) { config.bridge.enabled = false; });
    apply_bridge_settings(hub);
    EXPECT_TRUE(eventually([] { return live_bridge_servers() == 0; }))
        << "a bridge server did not end";
    set_bridge_services({});
    set_bridge_server_timings({});
    // The hub holds the handle, which holds the state, which holds the hub.
    hub->attach_app(nullptr);
  }

  BridgeFixture(const BridgeFixture&) = delete;
  BridgeFixture& operator=(const BridgeFixture&) = delete;

  std::string token() const { return session.state->config.get().bridge.token; }

  void set_bridge(bool enabled, std::uint16_t bridge_port, std::string token) {
    session.state->config.with([&](AppConfig& config) {
      config.bridge.enabled = enabled;
      config.bridge.port = bridge_port;
      config.bridge.token = std::move(token);
    });
  }

  // Enables the bridge on `port` with a token of its own and waits until /health answers.
  void start(std::string with_token = "vo_0123456789abcdef0123456789abcdef") {
    set_bridge(true, port, std::move(with_token));
    apply_bridge_settings(hub);
    ASSERT_TRUE(answers_health()) << "the bridge did not come up on port " << port;
  }

  bool answers_health(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return eventually(
        [&] {
          auto reply = request("GET", "/health", {}, {}, std::chrono::milliseconds(500));
          return reply && reply->status == 200;
        },
        limit);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // One request on a connection of its own.
  std::optional<HttpReply> request(
      std::string_view method, std::string_view target,
      const std::vector<std::pair<std::string, std::string>>& headers = {},
      std::string_view body = {}, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto connection = RawConnection::open(port);
    if (!connection) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> all = headers;
    all.emplace_back("Connection", "close");
    if (!connection->send(request_bytes(method, target, host(), all, body))) return std::nullopt;
    return connection->read_reply(within(limit));
  }

  std::pair<std::string, std::string> bearer() const {
    return {"Authorization", "Bearer " + token()};
  }

  std::optional<HttpReply> post_json(std::string_view target, std::string_view body,
                                     bool with_token = true) {
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
    if (with_token) headers.push_back(bearer());
    return request("POST", target, headers, body);
  }

  // An /events listener whose stream has begun (its reply head read).
  std::optional<RawConnection> listen(const std::string& token_text) {
    auto connection = RawConnection::open(port);
    if (!connection) return std::nullopt;
    if (!connection->send(
            request_bytes("GET", "/events", host(), {{"Authorization", "Bearer " + token_text}}))) {
      return std::nullopt;
    }
    auto head = connection->read_until("\r\n\r\n", within());
    if (!head || !head->starts_with("HTTP/1.1 200")) return std::nullopt;
    return connection;
  }
};

}  // namespace vo::test
