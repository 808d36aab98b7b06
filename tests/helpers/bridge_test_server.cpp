// A bridge server for the client tests written in other languages (the MCP SDK, a web page in a
// browser): the real server and routes over an application on doubles. It enables the bridge on
// a free port with a new token and prints "ready PORT TOKEN" once it answers. Then it reads
// commands, one a line, from its standard input:
//
//   hold      hands-free starts wait for "release" before they answer
//   release   answers every waiting hands-free start with success (the phase becomes recording)
//   vocab     prints the vocabulary as "vocab TERM=MISSPELLING,MISSPELLING;TERM=…"
//   quit      (or the end of input) stops the server and exits
//
// Every settings write is kept in memory only. The test's main thread runs the main-thread jobs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/bridge_server.h"
#include "bridge/server/bridge_http_server.h"
#include "common/log.h"
#include "platform/system_clock.h"
#include "session/application_handle.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/fake_overlay_window.h"
#include "support/loopback_port.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace {

using namespace vo;

struct HandsFree {
  std::mutex lock;
  bool hold = false;
  std::vector<std::function<void(Status)>> held;
};

// One answer line, written in one call: the bridge logs its own lines to the same output from
// its thread, and a line written piece by piece could take one of those in the middle.
void answer(const std::string& line) {
  write_log_line(stdout, line);
}

std::string vocab_line(const AppConfig& config) {
  std::string line = "vocab ";
  for (std::size_t i = 0; i < config.vocab.size(); ++i) {
    if (i > 0) line += ';';
    line += config.vocab[i].term + '=';
    for (std::size_t j = 0; j < config.vocab[i].misspellings.size(); ++j) {
      if (j > 0) line += ',';
      line += config.vocab[i].misspellings[j];
    }
  }
  return line;
}

bool answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

int main() {
  test::TempDir data;
  auto main_thread = std::make_shared<test::FakeMainThread>();
  auto clock = std::make_shared<SystemClock>();
  auto scheduler = std::make_shared<test::FakeClock>();
  auto state = std::make_shared<AppState>(AppConfig{}, nullptr, clock);
  ApplicationHandle app{state,
                        AppServices{std::make_shared<test::RecordingEventSink>(), main_thread,
                                    std::make_shared<test::FakeOverlayWindow>(), clock, scheduler}};
  auto hands_free = std::make_shared<HandsFree>();

  set_bridge_services(
      BridgeServices{[](const AppConfig&) { return ok(); }, [&data] { return data.path(); },
                     [hands_free](const ApplicationHandle& app, std::function<void(Status)> reply) {
                       std::unique_lock guard(hands_free->lock);
                       if (hands_free->hold) {
                         hands_free->held.push_back([app, reply](Status outcome) {
                           if (outcome) app.state().phase.set(Phase::Recording);
                           reply(outcome);
                         });
                         return;
                       }
                       guard.unlock();
                       app.state().phase.set(Phase::Recording);
                       reply(ok());
                     }});

  const std::uint16_t port = test::free_loopback_port();
  state->config.with([&](AppConfig& config) {
    config.bridge.enabled = true;
    config.bridge.port = port;
  });
  state->bridge_hub->attach_app(std::make_shared<ApplicationHandle>(app));
  apply_bridge_settings(state->bridge_hub);
  while (!answers(port)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  answer("ready " + std::to_string(port) + ' ' + state->config.get().bridge.token);

  std::string pending;
  for (;;) {
    main_thread->run_pending();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 2) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t end;
    bool quit = false;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (command == "hold") {
        std::lock_guard guard(hands_free->lock);
        hands_free->hold = true;
      } else if (command == "release") {
        std::vector<std::function<void(Status)>> held;
        {
          std::lock_guard guard(hands_free->lock);
          held.swap(hands_free->held);
        }
        for (auto& reply : held) reply(ok());
        answer("released " + std::to_string(held.size()));
      } else if (command == "vocab") {
        answer(vocab_line(state->config.get()));
      } else if (command == "quit") {
        quit = true;
      }
    }
    if (quit) break;
  }

  {
    std::vector<std::function<void(Status)>> held;
    {
      std::lock_guard guard(hands_free->lock);
      held.swap(hands_free->held);
    }
    for (auto& reply : held) reply(fail("the test server is stopping"));
  }
  state->config.with([](AppConfig& config) { config.bridge.enabled = false; });
  apply_bridge_settings(state->bridge_hub);
  while (live_bridge_servers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  state->bridge_hub->attach_app(nullptr);
  main_thread->close();
  return 0;
}
