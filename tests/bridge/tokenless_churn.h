#pragma once
// Local programs without the token holding the bridge at its connection limit: `count`
// connections on a thread of their own, every other one silent and the rest sending the start of
// a head and then a byte a second, each opened again as soon as the server closes it.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/raw_http.h"

namespace vo::test {

class TokenlessChurn {
 public:
  TokenlessChurn(std::uint16_t port, std::size_t count)
      : address_(loopback_address(port)), slots_(count), thread_([this] { run(); }) {}
  ~TokenlessChurn() {
    stop_ = true;
    thread_.join();
    for (Slot& slot : slots_) {
      if (slot.fd >= 0) ::close(slot.fd);
    }
  }
  TokenlessChurn(const TokenlessChurn&) = delete;
  TokenlessChurn& operator=(const TokenlessChurn&) = delete;

  // Connections the server closed and that were opened again.
  std::size_t reopened() const { return reopened_.load(); }

 private:
  using Clock = std::chrono::steady_clock;

  struct Slot {
    int fd = -1;
    bool connecting = false;
    bool silent = false;
    Clock::time_point next_byte;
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

  // True when the connection is up and has sent what it sends first.
  bool begin(Slot& slot, Clock::time_point now) {
    static constexpr std::string_view kStart =
        "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    int failure = 0;
    socklen_t size = sizeof failure;
    ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &failure, &size);
    if (failure != 0) return false;
    if (!slot.silent && ::send(slot.fd, kStart.data(), kStart.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(kStart.size())) {
      return false;
    }
    slot.connecting = false;
    slot.next_byte = now + std::chrono::seconds(1);
    return true;
  }

  void run() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].silent = i % 2 == 0;
      open(slots_[i]);
    }
    std::vector<pollfd> polled(slots_.size());
    while (!stop_) {
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        polled[i] =
            pollfd{slots_[i].fd, static_cast<short>(slots_[i].connecting ? POLLOUT : POLLIN), 0};
      }
      ::poll(polled.data(), polled.size(), 50);
      const auto now = Clock::now();
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.fd < 0) {
          open(slot);
          continue;
        }
        const short events = polled[i].revents;
        if (slot.connecting) {
          if (events != 0 && !begin(slot, now)) open(slot);
          continue;
        }
        if (events != 0) {  // the server closed it (it never answers an unfinished head)
          ++reopened_;
          open(slot);
          continue;
        }
        if (!slot.silent && now >= slot.next_byte) {
          slot.next_byte = now + std::chrono::seconds(1);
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

}  // namespace vo::test
