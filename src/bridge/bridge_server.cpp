// The server task: one acceptor on 127.0.0.1 with the table of its connections, so that a stop
// closes the acceptor at once (the next server can bind the same port), ends idle keep-alive
// connections and event streams, and lets requests in progress answer first.

#include "bridge/bridge_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/server/bridge_request_loop.h"
#include "bridge/server/bridge_serving.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "settings/page_events.h"

namespace vo {

namespace {

using namespace bridge_serving;

constexpr std::string_view kBindFailedLog = "Velmora Ondrel bridge bind failed on 127.0.0.1:{}: {}";
constexpr std::string_view kListeningLog = "Velmora Ondrel bridge listening on http://127.0.0.1:{}";
constexpr std::string_view kAcceptFailedLog =
    "Velmora Ondrel bridge cannot accept connections ({}); trying again";
constexpr std::string_view kBindFailedToast = "Cursor bridge failed to start on port {}";
// A failed accept this long after the last one starts a new episode, which is logged.
constexpr auto kAcceptEpisodeGap = std::chrono::seconds(10);

void log_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    log_error(kBridgeServerErrorLog, error.what());
  } catch (...) {
    log_error(kBridgeServerErrorLog, "unknown failure");
  }
}

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(BridgeRouterState router, BridgeAddress address, std::uint64_t generation,
         StopReceiver stop)
      : hub_(router.hub),
        address_(address),
        generation_(generation),
        stop_(std::move(stop)),
        core_(std::make_shared<ServingCore>(std::move(router), current_timings())),
        acceptor_(bridge_io()),
        retry_timer_(bridge_io()) {
    ++counters().live_servers;
  }
  ~Server() { --counters().live_servers; }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // On the I/O thread.
  void start() {
    std::weak_ptr<Server> weak = weak_from_this();
    stop_.on_stop([weak] {
      asio::post(bridge_io(), [weak] {
        if (auto server = weak.lock()) server->begin_stop();
      });
    });
    asio::co_spawn(bridge_io(), run(), [self = shared_from_this()](std::exception_ptr failure) {
      if (failure) log_failure(failure);
      self->accepting_ = false;
      self->finish_when_idle();
    });
  }

 private:
  asio::awaitable<void> run() {
    if (stop_.stopped()) core_->set_stopping();
    if (core_->stopping()) co_return;
    beast::error_code error = co_await bind();
    if (core_->stopping()) co_return;
    if (error) {
      report_bind_failure(error);
      co_return;
    }
    hub_->set_server_running_if_current(generation_, true);
    log_info(kListeningLog, address_.port);
    co_await accept_loop();
  }

  asio::awaitable<beast::error_code> bind() {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), address_.port);
    const BridgeServerTimings& timings = core_->timings();
    beast::error_code error;
    for (int attempt = 1;; ++attempt) {
      error = {};
      acceptor_.open(endpoint.protocol(), error);
      // SO_REUSEADDR only, so that connections of an earlier server lingering in TIME_WAIT do
      // not block the port. Never SO_REUSEPORT: two live listeners must not share the port.
      if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
      if (!error) acceptor_.bind(endpoint, error);
      if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
      if (!error) co_return error;
      beast::error_code ignored;
      acceptor_.close(ignored);
      if (error != asio::error::address_in_use || attempt >= timings.bind_attempts) {
        co_return error;
      }
      retry_timer_.expires_after(timings.bind_retry_interval);
      co_await retry_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      if (core_->stopping()) co_return error;
    }
  }

  void report_bind_failure(const beast::error_code& error) {
    log_error(kBindFailedLog, address_.port, error.message());
    hub_->set_server_running_if_current(generation_, false);
    hub_->app()->emit(
        kToastEvent, json::string_text(fmt::format(fmt::runtime(kBindFailedToast), address_.port)));
  }

  // Only the stop ends it. A failed accept (no file descriptors left, no buffers or memory, a
  // connection aborted before it was taken) is tried again after a pause that grows with each
  // failure, and at once when one of our connections closes; one line is logged per episode.
  asio::awaitable<void> accept_loop() {
    int failures = 0;
    for (;;) {
      beast::error_code error;
      tcp::socket socket =
          co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
      if (core_->stopping()) {
        socket.close(error);
        co_return;
      }
      if (error) {
        note_accept_failure(error);
        retry_timer_.expires_after(accept_pause(failures++));
        beast::error_code ignored;
        co_await retry_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (core_->stopping()) co_return;
        continue;
      }
      failures = 0;
      accept_failing_ = false;
      if (!core_->connections().make_room(steady_now())) {
        socket.shutdown(tcp::socket::shutdown_send, error);
        socket.close(error);
        continue;
      }
      // Replies and events are small single writes that a client waits for: no Nagle delay.
      socket.set_option(tcp::no_delay(true), error);
      auto connection = std::make_shared<Connection>(std::move(socket));
      core_->connections().add(connection);
      asio::co_spawn(bridge_io(), serve_connection(core_, connection),
                     [self = shared_from_this(), connection](std::exception_ptr failure) {
                       if (failure) log_failure(failure);
                       connection->close();
                       self->core_->connections().remove(*connection);
                       // A file descriptor came free: a failing accept need not wait longer.
                       if (self->accept_failing_) self->retry_timer_.cancel();
                       self->finish_when_idle();
                     });
    }
  }

  void note_accept_failure(const beast::error_code& error) {
    const auto now = steady_now();
    // Accepts that fail again soon after one went through belong to the same episode.
    if (!last_accept_failure_ || now - *last_accept_failure_ > kAcceptEpisodeGap) {
      log_error(kAcceptFailedLog, error.message());
    }
    last_accept_failure_ = now;
    accept_failing_ = true;
  }

  std::chrono::milliseconds accept_pause(int failures) const {
    const BridgeServerTimings& timings = core_->timings();
    auto pause = timings.accept_retry_first;
    for (int i = 0; i < failures && pause < timings.accept_retry_longest; ++i) pause *= 2;
    return std::min(pause, timings.accept_retry_longest);
  }

  // Stops accepting and ends what waits: idle keep-alive connections are closed, event streams
  // ended (a listener holding an old token must not go on receiving dictated text); requests
  // being handled answer first and then close.
  void begin_stop() {
    if (core_->stopping()) return;
    core_->set_stopping();
    beast::error_code ignored;
    retry_timer_.cancel();
    acceptor_.close(ignored);
    core_->connections().for_each([](TrackedConnection& tracked) {
      auto& connection = static_cast<Connection&>(tracked);
      beast::error_code ignored;
      switch (connection.state) {
        case ConnectionState::Idle:
        case ConnectionState::ReadingHead:
        case ConnectionState::ReadingBody:
        case ConnectionState::Refusing:
          connection.socket.close(ignored);
          break;
        case ConnectionState::Streaming:
          connection.socket.shutdown(tcp::socket::shutdown_send, ignored);
          connection.timer.cancel();
          break;
        case ConnectionState::Handling:
        case ConnectionState::Writing:
          break;
      }
    });
  }

  void finish_when_idle() {
    if (accepting_ || !core_->connections().empty() || finished_) return;
    finished_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    core_->stop_sweeping();
    hub_->set_server_running_if_current(generation_, false);
  }

  std::shared_ptr<BridgeHub> hub_;
  BridgeAddress address_;
  std::uint64_t generation_;
  StopReceiver stop_;
  std::shared_ptr<ServingCore> core_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;
  bool accept_failing_ = false;
  std::optional<SteadyTime> last_accept_failure_;
  bool accepting_ = true;
  bool finished_ = false;
};

}  // namespace

void serve_bridge(std::string token, BridgeAddress address, std::shared_ptr<BridgeHub> hub,
                  StopReceiver stop, std::uint64_t generation) {
  auto server = std::make_shared<Server>(bridge_router(std::move(hub), std::move(token)), address,
                                         generation, std::move(stop));
  asio::post(bridge_io(), [server] { server->start(); });
}

}  // namespace vo
