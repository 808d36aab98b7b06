// The bridge server against a minimal Beast server of this benchmark's own (one coroutine per
// connection on one I/O thread, answering every request with its target as the body, and
// writing each published text to its streaming connections). Both get the same loads from the
// same client in the same loop:
//   - requests: /health or /status on one keep-alive connection, or one request at a time on each
//     of 32 or 256 keep-alive connections (32 or 256 in flight);
//   - fan-out: one event published to 16 listeners, timed until the last has read all of it.
// Each benchmark reports the bridge's figure, the baseline's (`base_*`) and `ratio` (bridge time
// over baseline time; ≤ 1.3 is the goal), all from the medians of the single rounds.
//
// Both servers' I/O threads share one CPU and the client has another (when the process may use
// two): one request at a time is a ping-pong whose time is mostly how soon the kernel wakes the
// other side, far shorter when the two share a CPU. Left to the scheduler, one server would sit
// beside the client and the other alone, at random, and the figure would say which.

#include <utility>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.h"
#include "bridge/hub/hub_events.h"
#include "bridge/server/bridge_http_server.h"
#include "platform/system_clock.h"
#include "session/application_handle.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/fake_overlay_window.h"
#include "support/loopback_port.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kRequestsPerRound = 256;
constexpr int kListeners = 16;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bridge bench: %s failed\n", what);
    std::exit(1);
  }
}

// The CPUs the client and the servers run on: the first two the process may use, or its only one.
struct Placement {
  int client = -1;
  int servers = -1;
};

Placement placement() {
  static const Placement chosen = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    Placement found;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return found;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      if (found.client < 0) {
        found.client = found.servers = cpu;
      } else {
        found.servers = cpu;
        break;
      }
    }
    return found;
  }();
  return chosen;
}

// Pins one thread (0: the calling one) to `cpu`.
void pin_thread(pid_t thread, int cpu) {
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  check(::sched_setaffinity(thread, sizeof one, &one) == 0, "pinning a thread");
}

// The bridge's I/O thread, found by its name.
pid_t bridge_io_thread() {
  DIR* tasks = ::opendir("/proc/self/task");
  check(tasks != nullptr, "listing the threads");
  pid_t found = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "bridge-io") found = static_cast<pid_t>(std::stol(entry->d_name));
  }
  ::closedir(tasks);
  check(found != 0, "finding the bridge's I/O thread");
  return found;
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    check(n > 0, "send");
    sent += static_cast<std::size_t>(n);
  }
}

// A client connection reading replies framed by Content-Length.
struct ClientConnection {
  int fd = -1;
  std::string buffer;

  // True once a whole reply is buffered (and then taken off the buffer).
  bool take_reply() {
    const std::size_t head_end = buffer.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    const std::size_t length_at = buffer.find("Content-Length: ");
    check(length_at != std::string::npos && length_at < head_end, "a framed reply");
    const std::size_t length = std::stoul(buffer.substr(length_at + 16));
    if (buffer.size() < head_end + 4 + length) return false;
    buffer.erase(0, head_end + 4 + length);
    return true;
  }

  void read_some() {
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    check(n > 0, "recv");
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
};

// `rounds` times: one request on every connection, then every reply read.
void run_rounds(std::vector<ClientConnection>& connections, const std::string& request,
                int rounds) {
  std::vector<pollfd> waiting;
  for (int round = 0; round < rounds; ++round) {
    for (auto& connection : connections) send_all(connection.fd, request);
    std::size_t answered = 0;
    std::vector<bool> done(connections.size(), false);
    while (answered < connections.size()) {
      waiting.clear();
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (!done[i]) waiting.push_back({connections[i].fd, POLLIN, 0});
      }
      check(::poll(waiting.data(), waiting.size(), 5000) > 0, "poll");
      for (std::size_t i = 0, w = 0; i < connections.size(); ++i) {
        if (done[i]) continue;
        if (waiting[w++].revents & POLLIN) {
          connections[i].read_some();
          if (connections[i].take_reply()) {
            done[i] = true;
            ++answered;
          }
        }
      }
    }
  }
}

// --- the baseline -------------------------------------------------------------------------

class BaselineServer {
 public:
  BaselineServer() : port_(vo::test::free_loopback_port()), acceptor_(io_) {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port_);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] {
      pin_thread(0, placement().servers);
      io_.run();
    });
  }
  ~BaselineServer() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }

  void publish(std::string text) {
    asio::post(io_, [this, text = std::make_shared<std::string>("data: " + text + "\n\n")] {
      for (auto& stream : streams_) {
        asio::async_write(*stream, asio::buffer(*text), [text](beast::error_code, std::size_t) {});
      }
    });
  }

  std::size_t streams() {
    std::promise<std::size_t> count;
    asio::post(io_, [&] { count.set_value(streams_.size()); });
    return count.get_future().get();
  }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto socket =
          std::make_shared<tcp::socket>(co_await acceptor_.async_accept(asio::use_awaitable));
      socket->set_option(tcp::no_delay(true));
      asio::co_spawn(io_, serve(socket), asio::detached);
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      beast::error_code error;
      co_await http::async_read(*socket, buffer, request,
                                asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return;
      if (request.target() == "/events") {
        http::response<http::empty_body> head{http::status::ok, request.version()};
        head.set(http::field::content_type, "text/event-stream");
        head.keep_alive(false);
        http::response_serializer<http::empty_body> serializer{head};
        co_await http::async_write_header(*socket, serializer, asio::use_awaitable);
        streams_.push_back(socket);
        co_return;
      }
      http::response<http::string_body> response{http::status::ok, request.version()};
      response.set(http::field::content_type, "application/json");
      response.body() = std::string(request.target());
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      co_await http::async_write(*socket, response,
                                 asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return;
    }
  }

  std::uint16_t port_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<tcp::socket>> streams_;
  std::thread thread_;
};

// --- the bridge ---------------------------------------------------------------------------

constexpr char kToken[] = "vo_0123456789abcdef0123456789abcdef";

struct Bridge {
  vo::test::TempDir data;
  std::shared_ptr<vo::test::FakeMainThread> main_thread =
      std::make_shared<vo::test::FakeMainThread>();
  std::shared_ptr<vo::SystemClock> clock = std::make_shared<vo::SystemClock>();
  std::shared_ptr<vo::AppState> state =
      std::make_shared<vo::AppState>(vo::AppConfig{}, nullptr, clock);
  vo::ApplicationHandle app{
      state, vo::AppServices{std::make_shared<vo::test::RecordingEventSink>(), main_thread,
                             std::make_shared<vo::test::FakeOverlayWindow>(), clock,
                             std::make_shared<vo::test::FakeClock>()}};
  std::uint16_t port = vo::test::free_loopback_port();

  Bridge() {
    vo::set_bridge_services(vo::BridgeServices{[](const vo::AppConfig&) { return vo::ok(); },
                                               [this] { return data.path(); }, nullptr});
    state->config.with([&](vo::AppConfig& config) {
      config.bridge.enabled = true;
      config.bridge.port = port;
      config.bridge.token = kToken;
    });
    // A realistic status: a transcript longer than the preview.
    state->last_transcript.set(std::string(300, 'w'));
    state->bridge_hub->attach_app(std::make_shared<vo::ApplicationHandle>(app));
    vo::apply_bridge_settings(state->bridge_hub);
    for (int i = 0; i < 2000; ++i) {
      const int fd = connect_to(port);
      if (fd >= 0) {
        ::close(fd);
        pin_thread(bridge_io_thread(), placement().servers);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    check(false, "starting the bridge");
  }
};

Bridge& bridge() {
  static Bridge* instance = new Bridge();
  return *instance;
}

BaselineServer& baseline() {
  static BaselineServer* instance = new BaselineServer();
  return *instance;
}

std::vector<ClientConnection> open_connections(std::uint16_t port, int count) {
  std::vector<ClientConnection> connections(static_cast<std::size_t>(count));
  for (auto& connection : connections) {
    connection.fd = connect_to(port);
    check(connection.fd >= 0, "connect");
  }
  return connections;
}

void close_connections(std::vector<ClientConnection>& connections) {
  for (auto& connection : connections) ::close(connection.fd);
}

// The extension sends its token with every request: /status then carries the preview. Both
// servers get the same bytes.
std::string get(std::string_view path, std::uint16_t port) {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// 256 connections to each server are both ends in this process: past a soft limit of 1,024.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void BM_Requests(benchmark::State& state, std::string_view path) {
  raise_open_file_limit();
  const int connections_count = static_cast<int>(state.range(0));
  const int rounds = kRequestsPerRound / connections_count;
  auto bridge_connections = open_connections(bridge().port, connections_count);
  auto base_connections = open_connections(baseline().port(), connections_count);
  const std::string bridge_request = get(path, bridge().port);
  const std::string base_request = get(path, baseline().port());
  std::vector<double> bridge_rounds;
  std::vector<double> base_rounds;
  for (auto _ : state) {
    // Round by round in turn, so that both servers meet the same machine load.
    double bridge_iteration = 0;
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      run_rounds(bridge_connections, bridge_request, 1);
      bridge_rounds.push_back(seconds_since(start));
      bridge_iteration += bridge_rounds.back();
      start = Clock::now();
      run_rounds(base_connections, base_request, 1);
      base_rounds.push_back(seconds_since(start));
    }
    state.SetIterationTime(bridge_iteration);
  }
  // Medians of the rounds: a busy machine's stalls hit single rounds of either server.
  const double bridge_round = median(bridge_rounds);
  const double base_round = median(base_rounds);
  state.counters["req_per_s"] = connections_count / bridge_round;
  state.counters["base_req_per_s"] = connections_count / base_round;
  state.counters["ratio"] = bridge_round / base_round;
  close_connections(bridge_connections);
  close_connections(base_connections);
}

void BM_Health(benchmark::State& state) {
  BM_Requests(state, "/health");
}
void BM_Status(benchmark::State& state) {
  BM_Requests(state, "/status");
}

// Every listener has read one whole event (up to its closing blank line).
void read_events(std::vector<ClientConnection>& listeners) {
  const auto complete = [](const ClientConnection& listener) {
    return listener.buffer.ends_with("\n\n");
  };
  std::vector<pollfd> waiting;
  for (;;) {
    waiting.clear();
    for (auto& listener : listeners) {
      if (!complete(listener)) waiting.push_back({listener.fd, POLLIN, 0});
    }
    if (waiting.empty()) break;
    check(::poll(waiting.data(), waiting.size(), 5000) > 0, "poll");
    for (auto& ready : waiting) {
      if (!(ready.revents & POLLIN)) continue;
      for (auto& listener : listeners) {
        if (listener.fd == ready.fd) listener.read_some();
      }
    }
  }
  for (auto& listener : listeners) {
    check(listener.buffer.starts_with("data: ") &&
              listener.buffer.find("\n\n") == listener.buffer.size() - 2,
          "one event each");
    listener.buffer.clear();
  }
}

std::vector<ClientConnection> open_listeners(std::uint16_t port, const std::string& request) {
  auto listeners = open_connections(port, kListeners);
  for (auto& listener : listeners) {
    send_all(listener.fd, request);
    while (listener.buffer.find("\r\n\r\n") == std::string::npos) listener.read_some();
    listener.buffer.erase(0, listener.buffer.find("\r\n\r\n") + 4);
  }
  return listeners;
}

void BM_FanOut16(benchmark::State& state) {
  Bridge& bridge_side = bridge();
  auto bridge_listeners = open_listeners(
      bridge_side.port, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            std::string(kToken) + "\r\n\r\n");
  auto base_listeners =
      open_listeners(baseline().port(), "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  while (baseline().streams() < static_cast<std::size_t>(kListeners)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // The same payload for both: one transcript_ready event of a typical dictation.
  const nlohmann::json data{{"id", "3364504a-dbcc-4d2a-9223-b557f6788676"},
                            {"target", "editor"},
                            {"text", std::string(200, 't')}};
  const std::string sample =
      vo::hub_event_text(vo::kTranscriptReadyEvent, data, "2024-05-06T07:08:09.123456+00:00");
  std::vector<double> bridge_times;
  std::vector<double> base_times;
  for (auto _ : state) {
    auto start = Clock::now();
    vo::publish_bridge_event(*bridge_side.state->bridge_hub, vo::kTranscriptReadyEvent, data);
    read_events(bridge_listeners);
    bridge_times.push_back(seconds_since(start));
    start = Clock::now();
    baseline().publish(sample);
    read_events(base_listeners);
    base_times.push_back(seconds_since(start));
    state.SetIterationTime(bridge_times.back());
  }
  state.counters["us"] = median(bridge_times) * 1e6;
  state.counters["base_us"] = median(base_times) * 1e6;
  state.counters["ratio"] = median(bridge_times) / median(base_times);
  close_connections(bridge_listeners);
  close_connections(base_listeners);
}

BENCHMARK(BM_Health)->Arg(1)->Arg(32)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Status)->Arg(1)->Arg(32)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FanOut16)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any server starts: threads start where their creator runs.
  pin_thread(0, placement().client);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
