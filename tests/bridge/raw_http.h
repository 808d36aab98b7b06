#pragma once
// A plain HTTP/1.1 client over a loopback socket for the bridge tests: it sends exactly the bytes
// a test writes (any Host, Origin or Authorization header, malformed ones included) and reads
// replies and event streams byte for byte. Every read waits at most until its deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "support/loopback_port.h"

namespace vo::test {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline within(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return std::chrono::steady_clock::now() + limit;
}

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case; the last of a repeated one
  std::string body;

  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// 127.0.0.1 at `port`, for a socket to connect to.
inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

class RawConnection {
 public:
  static std::optional<RawConnection> open(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const sockaddr_in address = loopback_address(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    return RawConnection(fd);
  }

  RawConnection(RawConnection&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}
  RawConnection& operator=(RawConnection&&) = delete;
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // One reply: the body is read by its Content-Length (none for 204), or to the connection's
  // end when it has none.
  std::optional<HttpReply> read_reply(Deadline deadline) {
    auto head = read_until("\r\n\r\n", deadline);
    if (!head) return std::nullopt;
    HttpReply reply;
    std::string_view text = *head;
    const std::size_t line_end = text.find("\r\n");
    const std::string_view status_line = text.substr(0, line_end);
    const std::size_t space = status_line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    reply.status = std::stoi(std::string(status_line.substr(space + 1, 3)));
    text.remove_prefix(line_end + 2);
    while (text.size() > 2) {
      const std::size_t end = text.find("\r\n");
      const std::string_view line = text.substr(0, end);
      const std::size_t colon = line.find(':');
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      reply.headers[to_lower_ascii(line.substr(0, colon))] = std::string(value);
      text.remove_prefix(end + 2);
    }
    if (reply.status == 204 || reply.status == 304) return reply;
    if (auto length = reply.headers.find("content-length"); length != reply.headers.end()) {
      const std::size_t wanted = std::stoul(length->second);
      while (buffer_.size() < wanted) {
        if (!fill(deadline)) return std::nullopt;
      }
      reply.body = buffer_.substr(0, wanted);
      buffer_.erase(0, wanted);
      return reply;
    }
    while (fill(deadline)) {
    }
    reply.body = std::exchange(buffer_, {});
    return reply;
  }

  // Everything up to and including `needle`; none when the deadline or the end comes first.
  std::optional<std::string> read_until(std::string_view needle, Deadline deadline) {
    for (;;) {
      if (const std::size_t at = buffer_.find(needle); at != std::string::npos) {
        std::string taken = buffer_.substr(0, at + needle.size());
        buffer_.erase(0, at + needle.size());
        return taken;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // True when the server closed the connection before the deadline (bytes still sent before the
  // end are kept in `rest`).
  bool closed_by_server(Deadline deadline, std::string* rest = nullptr) {
    while (fill(deadline)) {
    }
    if (rest) *rest = buffer_;
    return ended_;
  }

  // Bytes received and not yet taken by a read.
  const std::string& unread() const { return buffer_; }

 private:
  explicit RawConnection(int fd) : fd_(fd) {}

  bool fill(Deadline deadline) {
    if (ended_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  bool ended_ = false;
};

// A request's bytes. `host` empty: no Host header at all.
inline std::string request_bytes(std::string_view method, std::string_view target,
                                 std::string_view host,
                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                 std::string_view body = {}) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  if (!host.empty()) out += "Host: " + std::string(host) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (!body.empty() || method == "POST") {
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace vo::test
