#include "platform/linux/instance/unix_socket_single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/os_error.h"
#include "common/private_folders.h"
#include "common/threads.h"
#include "platform/linux/instance/data_folder_lock.h"

namespace vo {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A peer that is slower than this with its message is dropped; the others are served meanwhile.
constexpr milliseconds kPeerDeadline{3000};
// Peers read at the same time; more wait in the listen queue until one is done.
constexpr std::size_t kMaxPeers = 16;
constexpr int kListenBacklog = 16;
// Between two attempts of a later launch to reach an instance that holds the lock.
constexpr milliseconds kRetryPause{50};
// A failing accept is tried again after a pause that doubles up to the last one.
constexpr milliseconds kFirstAcceptPause{100};
constexpr milliseconds kLastAcceptPause{5000};
// The start of the answer to a launch that was taken (encode_instance_answer).
constexpr std::string_view kAnswer = "ok";
constexpr std::size_t kMaxAnswerBytes = 8 * 1024;

constexpr char kTooLongMessage[] =
    "The command line is too long to hand to the running instance ({} bytes, at most {}); the "
    "running instance is unchanged";
constexpr char kNoAnswerMessage[] =
    "The running instance did not take this launch within {} s; it is unchanged";
constexpr char kOtherUserMessage[] = "The running instance's socket belongs to another user";
constexpr char kDataFolderTakenMessage[] =
    "Another instance runs on the data folder {}, and this launch could not reach it within {} s; "
    "this launch ends and changes nothing";
constexpr char kDataLockNotMadeMessage[] =
    "The data folder's lock file {} cannot be made: {}; without it another instance could start "
    "on the same data folder, so this launch ends";
// The data folder's lock file; it also names the socket its holder listens on.
constexpr std::string_view kDataLockName = "instance.lock";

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
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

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

// The data folder's lock file when an instance has made it; -1 while there is none (or it
// cannot be opened: the launch that would become the instance finds out why).
int open_existing_data_lock(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

bool same_file(int one, int other) {
  struct stat a {};
  struct stat b {};
  return ::fstat(one, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Both paths name one folder that is there.
bool same_folder(const std::filesystem::path& one, const std::filesystem::path& other) {
  struct stat a {};
  struct stat b {};
  return ::stat(one.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool wait_for(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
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

std::size_t message_body_size(const SecondLaunch& launch) {
  std::size_t size = launch.working_folder.string().size() + 1;
  for (const auto& arg : launch.args) size += arg.size() + 1;
  return size;
}

// Takes the lock without waiting: true when this process now holds it, false when another does.
Result<bool> try_lock(int fd, const std::filesystem::path& path) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return fail(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  }
}

// Whether another process holds the lock; this one lets go of it at once when it could take it.
Result<bool> held_elsewhere(int fd, const std::filesystem::path& path) {
  auto taken = try_lock(fd, path);
  if (!taken) return taken;
  if (*taken) (void)::flock(fd, LOCK_UN);
  return !*taken;
}

// For a launch that holds the runtime folder's lock and is about to become the primary: the data
// folder is prepared and made, the folder's own lock taken, its lock file made (unless it is open
// already) and locked. True when this launch holds them now, or when the lock file is the
// runtime folder's own lock; false when another launch took them first (and then this one holds
// neither).
Result<bool> take_data_folder(const std::filesystem::path& path,
                              const std::function<void()>& prepare, int runtime_lock,
                              Descriptor& data_lock, Descriptor& folder_lock, bool& one_lock) {
  if (prepare) prepare();
  if (one_lock) return true;
  const std::filesystem::path folder = path.parent_path();
  if (auto made = create_data_folder(folder); !made) return fail(made.error());
  auto locked_folder = take_folder_lock(folder);
  if (!locked_folder) return fail(locked_folder.error());
  if (locked_folder->held_elsewhere) return false;
  folder_lock.reset(locked_folder->fd);
  if (data_lock.get() < 0) {
    data_lock.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (data_lock.get() < 0) {
      return fail(fmt::format(kDataLockNotMadeMessage, path.string(), os_error_text(errno)));
    }
    if (same_file(runtime_lock, data_lock.get())) {
      data_lock.reset();
      folder_lock.reset();
      one_lock = true;
      return true;
    }
  }
  auto taken = try_lock(data_lock.get(), path);
  if (!taken || !*taken) folder_lock.reset();
  return taken;
}

// Where a connection attempt to the instance's socket ended.
enum class Reach { connected, nobody_listens, busy };

struct Connection {
  Reach reach = Reach::nobody_listens;
  int fd = -1;  // the caller's when connected
};

// Connects without waiting: a full listen queue answers "busy" at once instead of blocking.
Result<Connection> connect_to(const sockaddr_un& address) {
  Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (client.get() < 0) return fail(fmt::format("Single instance: {}", os_error_text(errno)));
  for (;;) {
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return Connection{Reach::connected, client.release()};
    }
    if (errno == EINTR) continue;
    if (errno == ECONNREFUSED || errno == ENOENT) return Connection{Reach::nobody_listens, -1};
    if (errno == EAGAIN) return Connection{Reach::busy, -1};
    return fail(fmt::format("Single instance: {}", os_error_text(errno)));
  }
}

enum class Exchange { taken, dropped, out_of_time, other_user };

// The answer as far as it came: up to its NUL, the end of the stream, an error or the deadline.
std::string read_answer(int fd, SteadyClock::time_point deadline) {
  std::string answer;
  char buffer[1024];
  while (answer.find('\0') == std::string::npos && answer.size() < kMaxAnswerBytes) {
    if (!wait_for(fd, POLLIN, deadline)) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

// Sends the message on the connection and waits for the answer, until the deadline at most. A
// taken launch learns the instance's data folder when the answer names one.
Exchange hand_over_on(int fd, std::string_view message, SteadyClock::time_point deadline,
                      std::optional<std::filesystem::path>& data_folder) {
  const auto server = peer_uid(fd);
  if (!server || *server != ::getuid()) return Exchange::other_user;
  if (write_all(fd, message, deadline)) {
    const std::string answer = read_answer(fd, deadline);
    // The instance acts on the launch once it sent "ok"; the folder is only its word on where.
    InstanceAnswer decoded = decode_instance_answer(answer);
    if (decoded.taken) {
      data_folder = std::move(decoded.data_folder);
      return Exchange::taken;
    }
    if (answer.size() >= kAnswer.size()) return Exchange::dropped;
  }
  return SteadyClock::now() >= deadline ? Exchange::out_of_time : Exchange::dropped;
}

// The listener's pause after failed accepts, and which kinds of failure it has already logged:
// each kind once, until an accept succeeds again.
class AcceptBackoff {
 public:
  // Records a failure; true when it is the first of its kind and is to be logged.
  bool failed(int error, SteadyClock::time_point now) {
    retry_at_ = now + pause_;
    pause_ = std::min(pause_ * 2, kLastAcceptPause);
    return logged_.insert(error).second;
  }
  void succeeded() {
    pause_ = kFirstAcceptPause;
    retry_at_.reset();
    logged_.clear();
  }
  bool may_accept(SteadyClock::time_point now) const { return !retry_at_ || now >= *retry_at_; }
  std::optional<SteadyClock::time_point> retry_at() const { return retry_at_; }

 private:
  milliseconds pause_ = kFirstAcceptPause;
  std::optional<SteadyClock::time_point> retry_at_;
  std::set<int> logged_;
};

// A connection whose message is still arriving.
struct Peer {
  int fd = -1;
  SteadyClock::time_point deadline;
  std::string bytes;  // the length prefix, then the body, as far as they have arrived
};

enum class PeerRead { waiting, complete, dropped };

std::uint32_t announced_length(std::string_view prefix) {
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
  }
  return length;
}

// Reads what has arrived, never past the announced message.
PeerRead read_available(Peer& peer) {
  for (;;) {
    std::size_t wanted = 4;
    if (peer.bytes.size() >= 4) {
      const std::uint32_t length = announced_length(peer.bytes);
      if (length == 0 || length > UnixSocketSingleInstance::kMaxMessageBytes) {
        return PeerRead::dropped;
      }
      wanted = 4 + static_cast<std::size_t>(length);
      if (peer.bytes.size() == wanted) return PeerRead::complete;
    }
    char buffer[16 * 1024];
    const ssize_t got =
        ::recv(peer.fd, buffer, std::min(sizeof buffer, wanted - peer.bytes.size()), 0);
    if (got == 0) return PeerRead::dropped;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return PeerRead::waiting;
      return PeerRead::dropped;
    }
    peer.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

int poll_timeout(std::optional<SteadyClock::time_point> wake, SteadyClock::time_point now) {
  if (!wake) return -1;
  const auto left = std::chrono::ceil<milliseconds>(*wake - now).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, kLastAcceptPause.count()));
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

std::string encode_instance_answer(const std::optional<std::filesystem::path>& data_folder) {
  std::string answer(kAnswer);
  if (data_folder) answer += data_folder->string();
  answer.push_back('\0');
  return answer;
}

InstanceAnswer decode_instance_answer(std::string_view answer) {
  InstanceAnswer decoded;
  if (!answer.starts_with(kAnswer)) return decoded;
  decoded.taken = true;
  const auto end = answer.find('\0');
  if (end != std::string_view::npos && end > kAnswer.size()) {
    decoded.data_folder =
        std::filesystem::path(std::string(answer.substr(kAnswer.size(), end - kAnswer.size())));
  }
  return decoded;
}

UnixSocketSingleInstance::UnixSocketSingleInstance(std::filesystem::path folder,
                                                   milliseconds hand_over_wait,
                                                   std::optional<std::filesystem::path> data_folder,
                                                   std::function<void()> prepare_data_folder)
    : folder_(std::move(folder)),
      socket_path_(folder_ / "instance.sock"),
      lock_path_(folder_ / "instance.lock"),
      prepare_data_folder_(std::move(prepare_data_folder)),
      hand_over_wait_(hand_over_wait) {
  if (data_folder) data_lock_path_ = *data_folder / kDataLockName;
}

UnixSocketSingleInstance::~UnixSocketSingleInstance() {
  if (listen_fd_ >= 0) {
    stopping_ = true;
    const char wake = 1;
    (void)::write(wake_write_fd_, &wake, 1);
    if (listener_.joinable()) listener_.join();
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
    ::close(wake_read_fd_);
    ::close(wake_write_fd_);
  }
  // Last: a launch that takes the lock from here on finds no socket of this instance.
  if (lock_fd_ >= 0) ::close(lock_fd_);
  data_lock_keeper_.reset();
  if (data_folder_fd_ >= 0) ::close(data_folder_fd_);
}

Result<SingleInstance::Role> UnixSocketSingleInstance::claim(
    const SecondLaunch& self, std::function<void(SecondLaunch)> on_second_launch) {
  if (listen_fd_ >= 0) return Role::Primary;
  instance_data_folder_.reset();
  if (auto made = ensure_private_folder(folder_); !made) return fail(made.error());
  auto address = socket_address(socket_path_);
  if (!address) return fail(address.error());
  Descriptor lock(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return fail(fmt::format("{}: {}", lock_path_.string(), os_error_text(errno)));
  // The data folder's lock file, once an instance has made it, and the folder's own lock once
  // this launch has taken it. A data folder that is the instance folder itself has its one lock
  // in `lock` (`one_lock`).
  Descriptor data_lock;
  Descriptor folder_lock;
  bool one_lock = data_lock_path_ && same_folder(folder_, data_lock_path_->parent_path());

  const auto message = encode_second_launch(self);
  const auto deadline = SteadyClock::now() + hand_over_wait_;
  // Whether the data folder's instance was ever connected to: one that was, and did not answer,
  // is an instance that does not answer, whichever way it was found.
  bool instance_reached = false;
  for (;;) {
    if (data_lock_path_ && !one_lock && data_lock.get() < 0) {
      data_lock.reset(open_existing_data_lock(*data_lock_path_));
      if (data_lock.get() >= 0 && same_file(lock.get(), data_lock.get())) {
        data_lock.reset();
        one_lock = true;
      }
    }
    // The folder's own lock says it, also once a clean-up has removed the lock file; an instance
    // of an earlier build holds only the file's.
    bool data_folder_taken = false;
    if (data_lock_path_ && !one_lock) {
      data_folder_taken = folder_locked_elsewhere(data_lock_path_->parent_path());
    }
    if (!data_folder_taken && data_lock.get() >= 0) {
      auto held = held_elsewhere(data_lock.get(), *data_lock_path_);
      if (!held) return fail(held.error());
      data_folder_taken = *held;
    }
    Connection connection;  // nobody listens until the data folder's instance has named its socket
    if (data_folder_taken) {
      // An instance runs on this data folder, whatever runtime folder it has: only ever hand
      // over to it, through the socket it named.
      if (const auto socket = recorded_socket(data_lock.get())) {
        const auto to = socket_address(*socket);
        if (!to) return fail(to.error());
        auto reached = connect_to(*to);
        if (!reached) return fail(reached.error());
        connection = *reached;
      }
      instance_reached = instance_reached || connection.reach == Reach::connected;
    } else {
      auto locked = try_lock(lock.get(), lock_path_);
      if (!locked) return fail(locked.error());
      auto reached = connect_to(*address);
      if (!reached) return fail(reached.error());
      connection = *reached;
      // Only a launch that holds the locks, with nobody listening, is the first instance.
      if (*locked && connection.reach == Reach::nobody_listens) {
        auto taken = data_lock_path_
                         ? take_data_folder(*data_lock_path_, prepare_data_folder_, lock.get(),
                                            data_lock, folder_lock, one_lock)
                         : Result<bool>(true);
        if (!taken) return fail(taken.error());
        if (*taken) {
          return become_primary(lock.release(), data_lock.release(), folder_lock.release(),
                                std::move(on_second_launch));
        }
        // Another launch became the data folder's instance meanwhile: hand over to it next.
        (void)::flock(lock.get(), LOCK_UN);
      }
    }
    // From here on an instance runs: the data folder's, the one holding the lock, or (when this
    // launch holds it) an instance of an earlier build, which held the lock only while it started.
    const Descriptor client(connection.fd);
    if (!message) {
      return fail(fmt::format(kTooLongMessage, message_body_size(self), kMaxMessageBytes));
    }
    if (connection.reach == Reach::connected) {
      switch (hand_over_on(client.get(), *message, deadline, instance_data_folder_)) {
        case Exchange::taken:
          return Role::HandedOver;
        case Exchange::other_user:
          return fail(kOtherUserMessage);
        case Exchange::out_of_time:  // the deadline below says so
        case Exchange::dropped:      // it did not act on this launch: try again
          break;
      }
    }
    // The instance is still starting (not listening yet), its queue is full, or it dropped the
    // connection: try again until the deadline.
    const auto now = SteadyClock::now();
    if (now >= deadline) {
      if (data_folder_taken && !instance_reached) {
        return fail(fmt::format(kDataFolderTakenMessage, data_lock_path_->parent_path().string(),
                                hand_over_wait_.count() / 1000.0));
      }
      return fail(fmt::format(kNoAnswerMessage, hand_over_wait_.count() / 1000.0));
    }
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(kRetryPause, deadline - now));
  }
}

Result<SingleInstance::Role> UnixSocketSingleInstance::become_primary(
    int lock_fd, int data_lock_fd, int folder_lock_fd,
    std::function<void(SecondLaunch)> on_second_launch) {
  Descriptor lock(lock_fd);
  Descriptor data_lock(data_lock_fd);
  Descriptor folder_lock(folder_lock_fd);
  auto address = socket_address(socket_path_);
  if (!address) return fail(address.error());
  // A socket left by an instance that ended is replaced.
  ::unlink(socket_path_.c_str());
  Descriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (server.get() < 0) return fail(fmt::format("Single instance: {}", os_error_text(errno)));
  if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(server.get(), kListenBacklog) != 0) {
    return fail(fmt::format("Single instance: {}", os_error_text(errno)));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return fail(fmt::format("Single instance: {}", os_error_text(errno)));
  }
  std::optional<std::filesystem::path> data_folder;
  if (data_lock_path_) {
    std::error_code error;
    data_folder = std::filesystem::absolute(data_lock_path_->parent_path(), error);
    if (error) data_folder.reset();
  }
  answer_ = encode_instance_answer(data_folder);
  on_second_launch_ = std::move(on_second_launch);
  if (data_lock.get() >= 0) {
    record_socket(data_lock.get(), socket_path_);
    data_lock_keeper_.emplace(*data_lock_path_, socket_path_, data_lock.release());
  }
  listen_fd_ = server.release();
  wake_read_fd_ = wake[0];
  wake_write_fd_ = wake[1];
  auto thread = spawn_named_thread("vo-instance", [this] { serve(); });
  if (!thread) {
    ::close(std::exchange(listen_fd_, -1));
    ::close(std::exchange(wake_read_fd_, -1));
    ::close(std::exchange(wake_write_fd_, -1));
    ::unlink(socket_path_.c_str());
    data_lock_keeper_.reset();
    return fail(thread.error());
  }
  listener_ = std::move(*thread);
  // Held until this object ends, so that later launches hand over instead of starting.
  lock_fd_ = lock.release();
  data_folder_fd_ = folder_lock.release();
  return Role::Primary;
}

void UnixSocketSingleInstance::serve() {
  std::vector<Peer> peers;
  AcceptBackoff backoff;
  std::vector<pollfd> polled;
  auto drop = [](Peer& peer) { ::close(std::exchange(peer.fd, -1)); };
  bool listening = true;
  SteadyClock::time_point next_lock_check = SteadyClock::now();
  while (!stopping_ && listening) {
    auto now = SteadyClock::now();
    std::erase_if(peers, [&](Peer& peer) {
      if (peer.deadline > now) return false;
      drop(peer);
      return true;
    });

    if (data_lock_keeper_ && data_lock_keeper_->check_interval() && now >= next_lock_check) {
      data_lock_keeper_->changed();
      next_lock_check = now + *data_lock_keeper_->check_interval();
    }

    polled.clear();
    polled.push_back(pollfd{wake_read_fd_, POLLIN, 0});
    // Always second: the data folder's changes, which may have taken the lock file away.
    polled.push_back(pollfd{data_lock_keeper_ ? data_lock_keeper_->wake_fd() : -1, POLLIN, 0});
    const bool accepting = peers.size() < kMaxPeers && backoff.may_accept(now);
    if (accepting) polled.push_back(pollfd{listen_fd_, POLLIN, 0});
    const std::size_t first_peer = polled.size();
    std::optional<SteadyClock::time_point> wake_at;
    if (!backoff.may_accept(now)) wake_at = backoff.retry_at();
    if (data_lock_keeper_ && data_lock_keeper_->check_interval()) {
      wake_at = wake_at ? std::min(*wake_at, next_lock_check) : next_lock_check;
    }
    for (const auto& peer : peers) {
      polled.push_back(pollfd{peer.fd, POLLIN, 0});
      wake_at = wake_at ? std::min(*wake_at, peer.deadline) : peer.deadline;
    }
    if (::poll(polled.data(), polled.size(), poll_timeout(wake_at, now)) < 0) {
      if (errno == EINTR) continue;
      log_error("Velmora Ondrel single instance: {}", os_error_text(errno));
      break;
    }
    if (polled.front().revents != 0) break;
    if (polled[1].revents != 0) data_lock_keeper_->changed();

    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (polled[first_peer + i].revents == 0) continue;
      Peer& peer = peers[i];
      const PeerRead read = read_available(peer);
      if (read == PeerRead::waiting) continue;
      if (read == PeerRead::complete) {
        auto launch = decode_second_launch(std::string_view(peer.bytes).substr(4));
        // Acted on only once the launch has its answer: a launch that already gave up (and told
        // its user that this instance is unchanged) is not carried out behind its back.
        if (launch && ::send(peer.fd, answer_.data(), answer_.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(answer_.size())) {
          if (on_second_launch_) on_second_launch_(std::move(*launch));
        }
      }
      drop(peer);
    }
    std::erase_if(peers, [](const Peer& peer) { return peer.fd < 0; });

    if (!accepting || polled[2].revents == 0) continue;
    now = SteadyClock::now();
    while (peers.size() < kMaxPeers) {
      const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection >= 0) {
        backoff.succeeded();
        const auto peer = peer_uid(connection);
        if (!peer || *peer != ::getuid()) {
          ::close(connection);
          continue;
        }
        peers.push_back(Peer{connection, now + kPeerDeadline, {}});
        continue;
      }
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error == EAGAIN || error == EWOULDBLOCK) break;
      if (error == EBADF || error == EINVAL) {
        log_error("Velmora Ondrel single instance: {}", os_error_text(error));
        listening = false;
        break;
      }
      // A failure such as too many open files: tried again after a growing pause.
      if (backoff.failed(error, now)) {
        log_error("Velmora Ondrel single instance: {}", os_error_text(error));
      }
      break;
    }
  }
  for (auto& peer : peers) drop(peer);
}

}  // namespace vo
