#include "platform/linux/instance/unix_socket_single_instance.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/folder_snapshot.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using test::ChildProcess;
using test::deadline_in;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kChildFolder = "VO_INSTANCE_CHILD_FOLDER";

std::string describe(const SecondLaunch& launch) {
  std::string text = "launch";
  for (const auto& arg : launch.args) text += " [" + arg + "]";
  return text + " in " + launch.working_folder.string();
}

// One whole line on the standard output: the listener's thread and the child's own report at
// the same time, and the parent reads their lines apart.
void say(const std::string& line) {
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::cout << line << std::endl;
}

// Not a test of its own: the body of the processes that the hand-over test starts. It claims the
// folder it is given with the arguments after "--", says what it became, and as the primary
// reports every launch handed to it until its input closes.
TEST(SingleInstanceChild, Run) {
  const char* folder = std::getenv(kChildFolder);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the hand-over test";
  std::vector<std::string> args;
  for (std::string line; std::getline(std::cin, line) && line != "--";) args.push_back(line);
  UnixSocketSingleInstance instance(folder);
  auto role = instance.claim(SecondLaunch{args, "/child/folder"},
                             [](SecondLaunch launch) { say("instance: " + describe(launch)); });
  if (!role) {
    say("instance: failed " + role.error());
    return;
  }
  if (*role == SingleInstance::Role::HandedOver) {
    say("instance: handed over");
    return;
  }
  say("instance: primary");
  for (std::string line; std::getline(std::cin, line);) {
  }
}

constexpr const char* kExhaustFolder = "VO_INSTANCE_EXHAUST_FOLDER";

// The CPU time every thread of this process has used so far.
std::chrono::nanoseconds process_cpu_time() {
  timespec used{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Not a test of its own either: the process that the accept back-off test starts. As the primary
// it uses up every descriptor while a launch waits in its listen queue, so that each accept fails
// with "too many open files"; after a while it frees them and reports whether the waiting launch
// was then served.
TEST(SingleInstanceChild, RunsOutOfDescriptors) {
  const char* folder = std::getenv(kExhaustFolder);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the accept back-off test";
  UnixSocketSingleInstance instance(folder);
  auto role = instance.claim(SecondLaunch{{"self"}, "/"},
                             [](SecondLaunch launch) { say("instance: " + describe(launch)); });
  ASSERT_TRUE(role && *role == SingleInstance::Role::Primary);

  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> used;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) used.push_back(fd);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, instance.socket_path().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto message = encode_second_launch(SecondLaunch{{"queued"}, "/q"});
  ASSERT_TRUE(message);
  ASSERT_EQ(::send(client, message->data(), message->size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message->size()));
  // The listener's accepts fail all this while; between them it must sleep, not spin.
  const auto busy_before = process_cpu_time();
  std::this_thread::sleep_for(1500ms);
  const auto busy = process_cpu_time() - busy_before;
  for (int fd : used) ::close(fd);
  say("instance: descriptors freed");
  say("instance: busy " +
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(busy).count()) + " ms");

  pollfd entry{client, POLLIN, 0};
  char answer[2] = {};
  if (::poll(&entry, 1, 10'000) == 1 && ::recv(client, answer, 2, MSG_WAITALL) == 2) {
    say("instance: answered " + std::string(answer, 2));
  }
  ::close(client);
}

class Launch {
 public:
  Launch(const std::filesystem::path& folder, const std::vector<std::string>& args)
      : process_(ChildProcess::start({"/proc/self/exe", "--gtest_filter=SingleInstanceChild.Run"},
                                     {std::string(kChildFolder) + "=" + folder.string()},
                                     /*quiet=*/true)) {
    if (!process_) return;
    std::string input;
    for (const auto& arg : args) input += arg + "\n";
    process_->write(input + "--\n");
  }

  // The next line the instance reports, without its prefix.
  std::optional<std::string> next_report() {
    while (process_) {
      auto line = process_->read_line(deadline_in(10s));
      if (!line) return std::nullopt;
      if (line->starts_with("instance: ")) return line->substr(10);
    }
    return std::nullopt;
  }

  std::optional<int> end() {
    if (!process_) return std::nullopt;
    process_->close_input();
    return process_->wait(deadline_in(10s));
  }

 private:
  std::optional<ChildProcess> process_;
};

TEST(UnixSocketSingleInstance, ALaterLaunchHandsItsArgumentsToTheRunningOne) {
  test::TempDir runtime;
  const auto folder = runtime / "velmora-ondrel";
  Launch first(folder, {"velmora-ondrel"});
  ASSERT_EQ(first.next_report(), "primary");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  Launch plain(folder, {"velmora-ondrel"});
  EXPECT_EQ(plain.next_report(), "handed over");
  EXPECT_EQ(plain.end(), 0);
  EXPECT_EQ(first.next_report(), "launch [velmora-ondrel] in /child/folder");

  Launch linked(folder,
                {"velmora-ondrel", "velmora-ondrel://auth/callback?code=a b&challenge=c", ""});
  EXPECT_EQ(linked.next_report(), "handed over");
  EXPECT_EQ(linked.end(), 0);
  EXPECT_EQ(first.next_report(),
            "launch [velmora-ondrel] [velmora-ondrel://auth/callback?code=a b&challenge=c] [] in "
            "/child/folder");

  // Once the first has ended, the next launch becomes the primary over the socket left behind.
  EXPECT_EQ(first.end(), 0);
  Launch next(folder, {"velmora-ondrel"});
  EXPECT_EQ(next.next_report(), "primary");
}

// What a primary was handed, in order.
class Received {
 public:
  std::function<void(SecondLaunch)> sink() {
    return [this](SecondLaunch launch) {
      std::lock_guard guard(lock_);
      launches_.push_back(describe(launch));
      changed_.notify_all();
    };
  }
  std::vector<std::string> so_far() {
    std::lock_guard guard(lock_);
    return launches_;
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, 5s, [&] { return launches_.size() >= count; });
    return launches_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> launches_;
};

class PrimaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto role = instance_.claim(SecondLaunch{{"self"}, "/"}, received_.sink());
    ASSERT_TRUE(role);
    ASSERT_EQ(*role, SingleInstance::Role::Primary);
  }

  // Connects to the primary's socket and sends `bytes` as they are; the answer read back.
  std::string send_raw(const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, instance_.socket_path().c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[16];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
    ::close(fd);
    return answer;
  }

  Received received_;
  test::TempDir runtime_;
  UnixSocketSingleInstance instance_{runtime_ / "instance"};
};

std::string length_prefix(std::uint32_t size) {
  std::string prefix(4, '\0');
  for (int i = 0; i < 4; ++i) prefix[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  return prefix;
}

TEST_F(PrimaryTest, MalformedAndOversizedMessagesAreDroppedAndTheNextOneIsServed) {
  const std::string body = std::string("/w\0a\0", 5);
  const std::vector<std::pair<std::string, std::string>> refused{
      {"longer than allowed", length_prefix(UnixSocketSingleInstance::kMaxMessageBytes + 1) + body},
      {"empty", length_prefix(0)},
      {"without the last separator", length_prefix(3) + "/wa"},
      {"shorter than announced", length_prefix(100) + body},
  };
  for (const auto& [name, bytes] : refused) {
    EXPECT_EQ(send_raw(bytes), "") << name;
  }
  // "ok", then the data folder (this instance has none) and a NUL.
  EXPECT_EQ(send_raw(length_prefix(body.size()) + body), std::string("ok\0", 3));
  EXPECT_EQ(received_.wait_for(1), std::vector<std::string>{"launch [a] in /w"});
}

TEST_F(PrimaryTest, ASecondClaimInTheSameProcessKeepsThePrimary) {
  auto again = instance_.claim(SecondLaunch{{"self"}, "/"}, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, SingleInstance::Role::Primary);
}

// A connection to the socket that sends what it is told to and nothing more.
class RawPeer {
 public:
  explicit RawPeer(const std::filesystem::path& socket)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() { ::close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Whether the primary closed the connection (without an answer) within the limit.
  bool dropped_within(std::chrono::milliseconds limit) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST_F(PrimaryTest, SilentAndSlowPeersDoNotHoldUpALaunch) {
  RawPeer silent(instance_.socket_path());
  RawPeer also_silent(instance_.socket_path());
  RawPeer halfway(instance_.socket_path());
  ASSERT_TRUE(silent.connected() && also_silent.connected() && halfway.connected());
  halfway.send(length_prefix(100) + "/w");

  // Each of them could hold the primary for its whole deadline of 3 s; the launch is served at
  // once all the same.
  UnixSocketSingleInstance later(runtime_ / "instance");
  const auto started = std::chrono::steady_clock::now();
  auto role = later.claim(SecondLaunch{{"later"}, "/l"}, nullptr);
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, SingleInstance::Role::HandedOver);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(received_.wait_for(1), std::vector<std::string>{"launch [later] in /l"});

  // The three are dropped at their deadlines, without a launch of theirs.
  EXPECT_TRUE(silent.dropped_within(5s));
  EXPECT_TRUE(also_silent.dropped_within(5s));
  EXPECT_TRUE(halfway.dropped_within(5s));
  EXPECT_EQ(received_.so_far().size(), 1u);
}

TEST_F(PrimaryTest, HoldsTheLockForItsWholeLife) {
  const int fd = ::open(instance_.lock_path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(PrimaryTest, ALaunchTooLongToHandOverIsRefusedAtOnceAndChangesNothing) {
  UnixSocketSingleInstance later(runtime_ / "instance");
  const SecondLaunch huge{{"velmora-ondrel", std::string(120 * 1024, 'x')}, "/"};
  const auto started = std::chrono::steady_clock::now();
  auto role = later.claim(huge, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  ASSERT_FALSE(role);
  EXPECT_THAT(role.error(), HasSubstr("too long to hand to the running instance"));
  EXPECT_THAT(role.error(), HasSubstr("the running instance is unchanged"));

  // The primary still serves the next launch, and only that one.
  UnixSocketSingleInstance next(runtime_ / "instance");
  ASSERT_EQ(next.claim(SecondLaunch{{"next"}, "/n"}, nullptr), SingleInstance::Role::HandedOver);
  EXPECT_EQ(received_.wait_for(1), std::vector<std::string>{"launch [next] in /n"});
}

// Holds the lock of an instance folder as a running instance does.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& folder) {
    ::mkdir(folder.c_str(), 0700);
    fd_ = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// A listening socket at the instance's path that takes connections into its queue and never
// serves them, as a stopped instance does.
int unserved_listener(const std::filesystem::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(UnixSocketSingleInstance, ALaunchNeverStartsBesideAnInstanceThatHoldsTheLock) {
  struct Case {
    const char* name;
    bool listening;  // the instance takes connections but never answers
  };
  const Case cases[] = {{"instance not listening (yet)", false}, {"instance not answering", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir runtime;
    const auto folder = runtime / "instance";
    LockHolder instance(folder);
    ASSERT_TRUE(instance.held());
    const int listener = c.listening ? unserved_listener(folder / "instance.sock") : -1;
    if (c.listening) {
      ASSERT_GE(listener, 0);
    }

    UnixSocketSingleInstance launch(folder, 1s);
    const auto started = std::chrono::steady_clock::now();
    auto role = launch.claim(SecondLaunch{{"launch"}, "/"}, nullptr);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error(),
              "The running instance did not take this launch within 1 s; it is unchanged");
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(std::filesystem::exists(folder / "instance.sock"), c.listening);
    if (listener >= 0) ::close(listener);
  }
}

TEST(UnixSocketSingleInstance, ALaunchThatWaitedForTheLockBecomesThePrimaryOnceItIsFree) {
  test::TempDir runtime;
  const auto folder = runtime / "instance";
  LockHolder starting(folder);
  ASSERT_TRUE(starting.held());
  std::thread ends([&] {
    std::this_thread::sleep_for(300ms);
    starting.release();  // the instance that held it ended before it listened
  });
  UnixSocketSingleInstance launch(folder, 5s);
  auto role = launch.claim(SecondLaunch{{"launch"}, "/"}, nullptr);
  ends.join();
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, SingleInstance::Role::Primary);
}

TEST(UnixSocketSingleInstance, AnInstanceThatListensWithoutTheLockStillTakesTheLaunch) {
  // An instance of an earlier build held the lock only while it started.
  test::TempDir runtime;
  const auto folder = runtime / "instance";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const int listener = unserved_listener(folder / "instance.sock");
  ASSERT_GE(listener, 0);
  std::string received;
  std::thread earlier([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[256];
    for (ssize_t got;
         received.size() < 4 + 9 && (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
    (void)::send(connection, "ok", 2, MSG_NOSIGNAL);
    ::close(connection);
  });

  UnixSocketSingleInstance launch(folder, 5s);
  auto role = launch.claim(SecondLaunch{{"launch"}, "/"}, nullptr);
  earlier.join();
  ::close(listener);
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, SingleInstance::Role::HandedOver);
  EXPECT_EQ(received, length_prefix(9) + std::string("/\0launch\0", 9));
}

TEST(UnixSocketSingleInstance, AFailingAcceptBacksOffAndIsLoggedOnce) {
  test::TempDir runtime;
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  auto child =
      ChildProcess::start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", self.string(),
                           "--gtest_filter=SingleInstanceChild.RunsOutOfDescriptors"},
                          {std::string(kExhaustFolder) + "=" + (runtime / "instance").string()});
  ASSERT_TRUE(child);
  const auto output = child->read_all(deadline_in(30s));
  ASSERT_TRUE(output);
  std::size_t failures = 0;
  for (auto at = output->find("Too many open files"); at != std::string::npos;
       at = output->find("Too many open files", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 1u) << *output;
  // Over the 1.5 s of failing accepts the instance's threads slept: a loop that spins through
  // them would use most of that time.
  const auto busy_at = output->find("instance: busy ");
  ASSERT_NE(busy_at, std::string::npos) << *output;
  EXPECT_LT(std::stoi(output->substr(busy_at + 15)), 300) << *output;
  // Once descriptors are free again, the launch that waited is served.
  EXPECT_THAT(*output, HasSubstr("instance: answered ok")) << *output;
  EXPECT_THAT(*output, HasSubstr("instance: launch [queued] in /q")) << *output;
}

TEST(SecondLaunchMessage, RoundTripsAndRefusesWhatIsTooLong) {
  const std::vector<SecondLaunch> launches{
      {{}, "/"},
      {{"velmora-ondrel"}, "/home/u"},
      {{"a", "", "velmora-ondrel://auth/callback?code=é"}, "/tmp/with space"},
  };
  for (const auto& launch : launches) {
    const auto message = encode_second_launch(launch);
    ASSERT_TRUE(message);
    const auto decoded = decode_second_launch(std::string_view(*message).substr(4));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->args, launch.args);
    EXPECT_EQ(decoded->working_folder, launch.working_folder);
  }
  SecondLaunch huge{{std::string(UnixSocketSingleInstance::kMaxMessageBytes, 'x')}, "/"};
  EXPECT_FALSE(encode_second_launch(huge));
}

TEST(UnixSocketSingleInstance, AFolderOpenToOthersIsMadePrivate) {
  test::TempDir runtime;
  const auto folder = runtime / "instance";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ::chmod(folder.c_str(), 0755);
  UnixSocketSingleInstance instance(folder);
  ASSERT_TRUE(instance.claim(SecondLaunch{{"self"}, "/"}, nullptr));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UnixSocketSingleInstance, APathThatIsNotAFolderIsRefused) {
  test::TempDir runtime;
  const auto target = runtime / "elsewhere";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  const auto link = runtime / "instance";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  UnixSocketSingleInstance instance(link);
  auto role = instance.claim(SecondLaunch{{"self"}, "/"}, nullptr);
  ASSERT_FALSE(role);
  EXPECT_NE(role.error().find("is not a folder of this user"), std::string::npos);
}

// A claim's outcome as text, the error included.
std::string outcome(const Result<SingleInstance::Role>& role) {
  if (!role) return "failed: " + role.error();
  return *role == SingleInstance::Role::Primary ? "primary" : "handed over";
}

TEST(UnixSocketSingleInstance, LaunchesWithOtherRuntimeFoldersOnTheSameDataFolderHandOver) {
  test::TempDir home;
  const auto data = home / "data" / "velmora-ondrel";  // made, parents and all, by the claim
  Received received;
  UnixSocketSingleInstance primary(home / "run-1", 5s, data);
  ASSERT_EQ(outcome(primary.claim(SecondLaunch{{"primary"}, "/"}, received.sink())), "primary");
  struct stat info {};
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Another runtime folder, as a launch without XDG_RUNTIME_DIR (GLib's fallback) or with a
  // different one finds; each would have been a second instance on its own folder.
  for (const char* runtime : {"cache", "run-2"}) {
    UnixSocketSingleInstance launch(home / runtime, 5s, data);
    EXPECT_EQ(outcome(launch.claim(SecondLaunch{{"from", runtime}, "/w"}, nullptr)), "handed over")
        << runtime;
    EXPECT_EQ(launch.instance_data_folder(), data) << runtime;
  }
  EXPECT_EQ(received.wait_for(2), (std::vector<std::string>{"launch [from] [cache] in /w",
                                                            "launch [from] [run-2] in /w"}));

  // Another data folder beside another runtime folder is an instance of its own.
  UnixSocketSingleInstance other(home / "run-3", 5s, home / "other-data");
  EXPECT_EQ(outcome(other.claim(SecondLaunch{{"other"}, "/"}, nullptr)), "primary");
}

TEST(UnixSocketSingleInstance, ALaunchBesideADataFolderInUseThatNamesNoSocketEndsWithOneLine) {
  // An instance on the data folder that is still starting, and never gets to listen.
  test::TempDir home;
  const auto data = home / "data";
  LockHolder starting(data);
  ASSERT_TRUE(starting.held());

  UnixSocketSingleInstance launch(home / "run", 1s, data);
  const auto started = std::chrono::steady_clock::now();
  auto role = launch.claim(SecondLaunch{{"launch"}, "/"}, nullptr);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), "Another instance runs on the data folder " + data.string() +
                              ", and this launch could not reach it within 1 s; this launch "
                              "ends and changes nothing");
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(std::filesystem::exists(home / "run" / "instance.sock"));

  // Once it is gone, the next launch is the instance.
  starting.release();
  UnixSocketSingleInstance next(home / "run", 1s, data);
  EXPECT_EQ(outcome(next.claim(SecondLaunch{{"next"}, "/"}, nullptr)), "primary");
}

// A clean-up that takes the data folder's lock file away under the running instance: a launch
// from another runtime folder still hands over to it, and the file is back, held and naming the
// instance's socket, as a launch of an earlier build looks for it.
TEST(UnixSocketSingleInstance, TheInstancesClaimOnItsDataFolderOutlivesItsLockFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& lock)> clean_up;
  };
  const Case cases[] = {
      {"removed", [](const fs::path& lock) { fs::remove(lock); }},
      {"emptied", [](const fs::path& lock) { std::ofstream(lock, std::ios::trunc).flush(); }},
      {"replaced by a file of its name",
       [](const fs::path& lock) {
         std::ofstream(lock.string() + ".new") << "left by a restore\n";
         fs::rename(lock.string() + ".new", lock);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const auto data = home / "data";
    Received received;
    UnixSocketSingleInstance primary(home / "run-1", 5s, data);
    ASSERT_EQ(outcome(primary.claim(SecondLaunch{{"primary"}, "/"}, received.sink())), "primary");
    c.clean_up(data / "instance.lock");

    UnixSocketSingleInstance launch(home / "run-2", 5s, data);
    EXPECT_EQ(outcome(launch.claim(SecondLaunch{{"launch"}, "/w"}, nullptr)), "handed over");
    EXPECT_EQ(received.wait_for(1), std::vector<std::string>{"launch [launch] in /w"});
    EXPECT_FALSE(fs::exists(home / "run-2" / "instance.sock"));

    const int fd = ::open((data / "instance.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock file is not held";
    ::close(fd);
    std::ifstream in(data / "instance.lock");
    const std::string named((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(named, primary.socket_path().string() + "\n");
  }
}

// Where the lock file cannot be made again (a folder took its name), a launch from another
// runtime folder cannot reach the instance, but it never starts beside it: the data folder's own
// lock says that the instance runs.
TEST(UnixSocketSingleInstance, ALaunchNeverStartsBesideAnInstanceWhoseLockFileIsGone) {
  namespace fs = std::filesystem;
  test::TempDir home;
  const auto data = home / "data";
  const auto lock = data / "instance.lock";
  UnixSocketSingleInstance primary(home / "run-1", 5s, data);
  ASSERT_EQ(outcome(primary.claim(SecondLaunch{{"primary"}, "/"}, nullptr)), "primary");

  testing::internal::CaptureStderr();
  // The instance may put the file back between the two steps: take its name again then.
  bool taken = false;
  for (int attempt = 0; attempt < 100 && !taken; ++attempt) {
    std::error_code ignored;
    fs::remove(lock, ignored);
    taken = fs::create_directory(lock, ignored);
  }
  ASSERT_TRUE(taken);
  UnixSocketSingleInstance launch(home / "run-2", 1s, data);
  auto role = launch.claim(SecondLaunch{{"launch"}, "/"}, nullptr);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), "Another instance runs on the data folder " + data.string() +
                              ", and this launch could not reach it within 1 s; this launch "
                              "ends and changes nothing");
  EXPECT_FALSE(fs::exists(home / "run-2" / "instance.sock"));
  EXPECT_EQ(errors, "Velmora Ondrel single instance: the lock file " + lock.string() +
                        " was removed and cannot be made again: Is a directory (os error 21); a "
                        "launch from another runtime folder cannot reach this instance\n");
}

TEST(UnixSocketSingleInstance, ALaunchThatHandsOverMakesNothingInItsDataFolder) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& parent)> prepare;
  };
  const Case cases[] = {
      {"nothing there", [](const std::filesystem::path&) {}},
      {"only the legacy folder beside it",
       [](const std::filesystem::path& parent) {
         std::filesystem::create_directories(parent / "OndrelLite");
         std::ofstream(parent / "OndrelLite" / "config.json") << "{\"model\":\"kept\"}";
       }},
      {"the folder without a lock file",
       [](const std::filesystem::path& parent) {
         std::filesystem::create_directories(parent / "velmora-ondrel");
         std::ofstream(parent / "velmora-ondrel" / "config.json") << "{}";
       }},
      {"a lock file that nobody holds",
       [](const std::filesystem::path& parent) {
         std::filesystem::create_directories(parent / "velmora-ondrel");
         std::ofstream(parent / "velmora-ondrel" / "instance.lock") << "/gone/instance.sock\n";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    UnixSocketSingleInstance primary(home / "run", 5s, home / "theirs");
    ASSERT_EQ(outcome(primary.claim(SecondLaunch{{"primary"}, "/"}, nullptr)), "primary");
    const auto parent = home / "mine";
    std::filesystem::create_directories(parent);
    c.prepare(parent);
    const std::string before = test::folder_snapshot(parent);

    bool prepared = false;
    UnixSocketSingleInstance launch(home / "run", 5s, parent / "velmora-ondrel",
                                    [&] { prepared = true; });
    EXPECT_EQ(outcome(launch.claim(SecondLaunch{{"launch"}, "/"}, nullptr)), "handed over");
    EXPECT_EQ(launch.instance_data_folder(), home / "theirs");
    EXPECT_FALSE(prepared);
    EXPECT_EQ(test::folder_snapshot(parent), before);
  }
}

TEST(UnixSocketSingleInstance, ThePrimaryPreparesItsDataFolderBeforeMakingIt) {
  // Start-up moves the legacy folder to the data folder's name here; it could not once the
  // folder and its lock file were made.
  test::TempDir home;
  const auto data = home / "velmora-ondrel";
  std::filesystem::create_directories(home / "OndrelLite");
  std::ofstream(home / "OndrelLite" / "config.json") << "{}";
  int prepared = 0;
  UnixSocketSingleInstance primary(home / "run", 5s, data, [&] {
    ++prepared;
    std::filesystem::rename(home / "OndrelLite", data);
  });
  ASSERT_EQ(outcome(primary.claim(SecondLaunch{{"primary"}, "/"}, nullptr)), "primary");
  EXPECT_EQ(prepared, 1);
  EXPECT_TRUE(std::filesystem::exists(data / "config.json"));
  EXPECT_TRUE(std::filesystem::exists(data / "instance.lock"));
}

TEST(UnixSocketSingleInstance, ALaunchThatCannotMakeTheDataFoldersLockNeverBecomesAnInstance) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& data)> prepare;
    std::string expected;  // $DATA stands for the data folder
  };
  const Case cases[] = {
      {"its name is a folder",
       [](const std::filesystem::path& data) {
         std::filesystem::create_directories(data / "instance.lock");
       },
       "The data folder's lock file $DATA/instance.lock cannot be made: Is a directory (os error "
       "21); without it another instance could start on the same data folder, so this launch "
       "ends"},
      {"its name is a dangling link",
       [](const std::filesystem::path& data) {
         std::filesystem::create_directories(data);
         std::filesystem::create_symlink("/nonexistent/vo.lock", data / "instance.lock");
       },
       "The data folder's lock file $DATA/instance.lock cannot be made: Too many levels of "
       "symbolic links (os error 40); without it another instance could start on the same data "
       "folder, so this launch ends"},
      {"the data folder's name is a file",
       [](const std::filesystem::path& data) { std::ofstream(data) << "x"; },
       "The data folder $DATA cannot be made: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const auto data = home / "data";
    c.prepare(data);
    std::string expected = c.expected;
    expected.replace(expected.find("$DATA"), 5, data.string());
    // Launches from two runtime folders: neither may come up beside the other.
    for (const char* runtime : {"run-1", "run-2"}) {
      UnixSocketSingleInstance launch(home / runtime, 1s, data);
      auto role = launch.claim(SecondLaunch{{"launch"}, "/"}, nullptr);
      ASSERT_FALSE(role) << runtime;
      EXPECT_EQ(role.error(), expected) << runtime;
      EXPECT_FALSE(std::filesystem::exists(home / runtime / "instance.sock")) << runtime;
    }
  }
}

}  // namespace
}  // namespace vo
