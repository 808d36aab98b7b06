#include "platform/linux/instance/unix_socket_single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using test::ChildProcess;
using test::deadline_in;
using namespace std::chrono_literals;

constexpr const char* kChildFolder = "VO_INSTANCE_CHILD_FOLDER";

std::string describe(const SecondLaunch& launch) {
  std::string text = "launch";
  for (const auto& arg : launch.args) text += " [" + arg + "]";
  return text + " in " + launch.working_folder.string();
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
  auto role = instance.claim(SecondLaunch{args, "/child/folder"}, [](SecondLaunch launch) {
    std::cout << "instance: " << describe(launch) << std::endl;
  });
  if (!role) {
    std::cout << "instance: failed " << role.error() << std::endl;
    return;
  }
  if (*role == SingleInstance::Role::HandedOver) {
    std::cout << "instance: handed over" << std::endl;
    return;
  }
  std::cout << "instance: primary" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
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

class PrimaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto role = instance_.claim(SecondLaunch{{"self"}, "/"}, [this](SecondLaunch launch) {
      std::lock_guard guard(lock_);
      launches_.push_back(describe(launch));
      changed_.notify_all();
    });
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

  std::vector<std::string> wait_for_launches(std::size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, 5s, [&] { return launches_.size() >= count; });
    return launches_;
  }

  test::TempDir runtime_;
  UnixSocketSingleInstance instance_{runtime_ / "instance"};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> launches_;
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
  EXPECT_EQ(send_raw(length_prefix(body.size()) + body), "ok");
  EXPECT_EQ(wait_for_launches(1), std::vector<std::string>{"launch [a] in /w"});
}

TEST_F(PrimaryTest, ASecondClaimInTheSameProcessKeepsThePrimary) {
  auto again = instance_.claim(SecondLaunch{{"self"}, "/"}, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, SingleInstance::Role::Primary);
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

}  // namespace
}  // namespace vo
