#include "platform/linux/instance/unix_socket_single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/os_error.h"
#include "common/threads.h"

namespace vo {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLockWait{5000};
// A peer that is slower than this with its message or its answer is dropped.
constexpr int kIoTimeoutMs = 3000;
constexpr std::string_view kAnswer = "ok";

// Closes the descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status ensure_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(fmt::format("{}: {}", folder.string(), os_error_text(errno)));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return fail(fmt::format("{}: {}", folder.string(), os_error_text(errno)));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return fail(fmt::format("{} is not a folder of this user", folder.string()));
  }
  if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail(fmt::format("{}: {}", folder.string(), os_error_text(errno)));
  }
  return ok();
}

bool wait_for(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, std::string_view bytes, SteadyClock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads exactly `size` bytes; false at the end of the stream, an error or the deadline.
bool read_exactly(int fd, std::size_t size, std::string& out, SteadyClock::time_point deadline) {
  out.resize(size);
  std::size_t have = 0;
  while (have < size) {
    if (!wait_for(fd, POLLIN, deadline)) return false;
    const ssize_t got = ::recv(fd, out.data() + have, size - have, 0);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    have += static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) {
    return fail(fmt::format("The socket path {} is too long", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Takes the lock file, waiting a bounded time for a launch that holds it.
Result<int> take_lock(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return fail(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  const auto deadline = SteadyClock::now() + kLockWait;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return fail(fmt::format("{}: {}", path.string(), os_error_text(errno)));
    }
    if (SteadyClock::now() >= deadline) {
      return fail("Another launch of the program did not finish starting");
    }
    // Only two launches at the same moment ever meet here; the holder finishes in milliseconds.
    ::usleep(10'000);
  }
  return fd.release();
}

}  // namespace

std::filesystem::path default_single_instance_folder() {
  return std::filesystem::path(g_get_user_runtime_dir()) / "velmora-ondrel";
}

std::optional<std::string> encode_second_launch(const SecondLaunch& launch) {
  std::string body = launch.working_folder.string();
  body.push_back('\0');
  for (const auto& arg : launch.args) {
    body += arg;
    body.push_back('\0');
  }
  if (body.size() > UnixSocketSingleInstance::kMaxMessageBytes) return std::nullopt;
  std::string message(4, '\0');
  const auto size = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) message[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  return message + body;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view body) {
  if (body.empty() || body.back() != '\0') return std::nullopt;
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t end = body.find('\0', start);
    fields.emplace_back(body.substr(start, end - start));
    start = end + 1;
  }
  SecondLaunch launch;
  launch.working_folder = fields.front();
  launch.args.assign(fields.begin() + 1, fields.end());
  return launch;
}

UnixSocketSingleInstance::UnixSocketSingleInstance(std::filesystem::path folder)
    : folder_(std::move(folder)),
      socket_path_(folder_ / "instance.sock"),
      lock_path_(folder_ / "instance.lock") {}

UnixSocketSingleInstance::~UnixSocketSingleInstance() {
  if (listen_fd_ < 0) return;
  stopping_ = true;
  // Wakes the blocked accept; the listener sees the flag and ends.
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (listener_.joinable()) listener_.join();
  ::close(listen_fd_);
  ::unlink(socket_path_.c_str());
}

Result<SingleInstance::Role> UnixSocketSingleInstance::claim(
    const SecondLaunch& self, std::function<void(SecondLaunch)> on_second_launch) {
  if (listen_fd_ >= 0) return Role::Primary;
  if (auto made = ensure_private_folder(folder_); !made) return fail(made.error());
  auto lock = take_lock(lock_path_);
  if (!lock) return fail(lock.error());
  const Descriptor lock_fd(*lock);  // released when this returns
  auto address = socket_address(socket_path_);
  if (!address) return fail(address.error());

  // A primary that answers takes this launch.
  {
    Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0) return fail(fmt::format("Single instance: {}", os_error_text(errno)));
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) ==
        0) {
      const auto server = peer_uid(client.get());
      if (!server || *server != ::getuid()) {
        return fail("The running instance's socket belongs to another user");
      }
      const auto message = encode_second_launch(self);
      if (!message) return fail("The command line is too long to hand to the running instance");
      const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kIoTimeoutMs);
      std::string answer;
      if (!write_all(client.get(), *message, deadline) ||
          !read_exactly(client.get(), kAnswer.size(), answer, deadline) || answer != kAnswer) {
        return fail("The running instance did not take the hand-over");
      }
      return Role::HandedOver;
    }
    if (errno != ECONNREFUSED && errno != ENOENT) {
      return fail(fmt::format("Single instance: {}", os_error_text(errno)));
    }
  }

  // Nobody listens: a socket left by an instance that ended is replaced.
  ::unlink(socket_path_.c_str());
  Descriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (server.get() < 0) return fail(fmt::format("Single instance: {}", os_error_text(errno)));
  if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(server.get(), 8) != 0) {
    return fail(fmt::format("Single instance: {}", os_error_text(errno)));
  }
  on_second_launch_ = std::move(on_second_launch);
  listen_fd_ = server.release();
  auto thread = spawn_named_thread("vo-instance", [this] { serve(); });
  if (!thread) {
    ::close(std::exchange(listen_fd_, -1));
    ::unlink(socket_path_.c_str());
    return fail(thread.error());
  }
  listener_ = std::move(*thread);
  return Role::Primary;
}

void UnixSocketSingleInstance::serve() {
  while (!stopping_) {
    const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      log_error("Velmora Ondrel single instance: {}", os_error_text(errno));
      if (errno == EBADF || errno == EINVAL) return;
      ::usleep(100'000);  // a transient failure such as too many open files
      continue;
    }
    serve_one(connection);
  }
}

void UnixSocketSingleInstance::serve_one(int connection) {
  const Descriptor fd(connection);
  const auto peer = peer_uid(fd.get());
  if (!peer || *peer != ::getuid()) return;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kIoTimeoutMs);
  std::string length_bytes;
  if (!read_exactly(fd.get(), 4, length_bytes, deadline)) return;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(length_bytes[i])) << (8 * i);
  }
  if (length == 0 || length > kMaxMessageBytes) return;
  std::string body;
  if (!read_exactly(fd.get(), length, body, deadline)) return;
  auto launch = decode_second_launch(body);
  if (!launch) return;
  write_all(fd.get(), kAnswer, deadline);
  if (on_second_launch_) on_second_launch_(std::move(*launch));
}

}  // namespace vo
