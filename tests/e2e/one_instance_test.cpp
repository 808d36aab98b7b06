// One instance of the real program, whatever happens at launch: a second launch made while the
// first is still starting, a launch while other peers hold the instance's socket or while the
// instance's lock is held by a launch that never finishes, a stopped instance, and a command line
// too long to hand over. Each program runs on a desktop of the test's own, with data, runtime and
// configuration folders of the test's own, so that nothing else on the test desktop can take its
// shortcuts or its single-instance socket.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account/pending_challenge.h"
#include "common/time_text.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/fake_account_service.h"
#include "support/private_desktop.h"
#include "support/private_x_server.h"
#include "support/program_home.h"
#include "support/text_lines.h"
#include "support/watched_program.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kReadyLine = "Velmora Ondrel hotkeys registered";
constexpr const char* kNoAnswerLine =
    "Velmora Ondrel single instance: The running instance did not take this launch within 10 s; "
    "it is unchanged";

// The folders of one user's session: the program's data, its runtime folder (where the single
// instance lives) and the desktop's data, configuration and cache folders.
class Session {
 public:
  explicit Session(std::string display) : display_(std::move(display)) {}

  fs::path data() const { return home_.data(); }
  fs::path instance_folder() const { return home_.runtime() / "velmora-ondrel"; }

  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = home_.env({
        "VELMORA_ONDREL_OPENAI_BASE_URL=http://127.0.0.1:9",
        "VELMORA_ONDREL_TRACE_EVENTS=1",
        // The key goes into the session's one keyring, which every end-to-end case shares: the
        // same key as the other cases', so that none of them finds another's key stored.
        "OPENAI_API_KEY=sk-end-to-end",
        "GDK_BACKEND=x11",
        "DISPLAY=" + display_,
    });
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // A tool run against the session's display; its output, empty when it failed.
  std::string tool(const std::vector<std::string>& argv) const {
    std::vector<std::string> command{"env", "DISPLAY=" + display_};
    command.insert(command.end(), argv.begin(), argv.end());
    auto result = run_program(command, {}, 10s);
    return result && result->status == 0 ? result->output : std::string();
  }

  // Whether the program's main window (960 × 680, beside the 240 × 136 pill) is mapped.
  bool main_window_shown(pid_t pid) const {
    for (const auto& window :
         split_lines(tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid),
                           "--name", "^Velmora Ondrel$"}))) {
      const std::string shape = tool({"xdotool", "getwindowgeometry", "--shell", window});
      if (shape.find("WIDTH=960\n") != std::string::npos &&
          shape.find("HEIGHT=680\n") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

 private:
  std::string display_;
  ProgramHome home_;
};

// One launch of the program, its standard output and error read line by line.
class Launch : public WatchedProgram {
 public:
  Launch(const Session& session, const std::vector<std::string>& args = {},
         const std::vector<std::string>& extra_env = {})
      : WatchedProgram(ChildProcess::start(built_program_command(args), session.env(extra_env))) {}

  bool ready(std::chrono::milliseconds limit = 30s) {
    return wait_for_line(kReadyLine, 0, limit).has_value();
  }
  bool came_up() const { return output().find(kReadyLine) != std::string::npos; }
};

// A connection to the instance's socket that never sends anything, as a stopped launch leaves.
class SilentPeer {
 public:
  explicit SilentPeer(const fs::path& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SilentPeer() { ::close(fd_); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  bool connected() const { return connected_; }

 private:
  int fd_;
  bool connected_ = false;
};

class OneInstance : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_services_running()) {
      GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";
    }
    desktop_.emplace("1920x1080x24");
    ASSERT_TRUE(desktop_->running()) << "Xvfb or openbox could not be started";
  }

  // The first instance, started and set up, its main window hidden (it has an API key).
  void start_first(std::optional<Launch>& first, const Session& session,
                   const std::vector<std::string>& extra_env = {}) {
    first.emplace(session, std::vector<std::string>{}, extra_env);
    ASSERT_TRUE(first->ready()) << first->output();
    ASSERT_TRUE(eventually([&] { return !session.main_window_shown(first->pid()); }, 10s));
  }

  std::optional<PrivateDesktop> desktop_;
};

TEST_F(OneInstance, ASecondLaunchDuringTheFirstsStartHandsOverAndTheMainWindowStaysShown) {
  for (const auto delay : {50ms, 100ms, 300ms, 1000ms}) {
    SCOPED_TRACE(testing::Message() << "second launch after " << delay.count() << " ms");
    Session session(desktop_->display());
    std::optional<Launch> first(std::in_place, session);
    std::this_thread::sleep_for(delay);
    std::optional<Launch> second(std::in_place, session);
    ASSERT_TRUE(first->started() && second->started());

    // One of the two hands over and ends with 0 (the later one, unless it took the lock first);
    // the other is the instance.
    std::optional<int> first_code, second_code;
    ASSERT_TRUE(eventually(
        [&] {
          first_code = first->wait_for_exit(0ms);
          second_code = second->wait_for_exit(0ms);
          return first_code || second_code;
        },
        15s))
        << first->output() << second->output();
    ASSERT_FALSE(first_code && second_code) << first->output() << second->output();
    EXPECT_EQ(first_code.value_or(second_code.value_or(-1)), 0)
        << first->output() << second->output();
    Launch& instance = first_code ? *second : *first;
    const Launch& handed_over = first_code ? *first : *second;
    EXPECT_FALSE(handed_over.came_up()) << handed_over.output();

    // Setup has run, and the main window the second launch asked for is shown and stays shown.
    ASSERT_TRUE(instance.ready()) << instance.output();
    EXPECT_TRUE(eventually([&] { return session.main_window_shown(instance.pid()); }, 10s))
        << instance.output();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(session.main_window_shown(instance.pid())) << instance.output();
  }
}

TEST_F(OneInstance, ALaunchWhileTwoSilentPeersHoldTheSocketStillHandsOver) {
  Session session(desktop_->display());
  std::optional<Launch> first;
  ASSERT_NO_FATAL_FAILURE(start_first(first, session));
  SilentPeer one(session.instance_folder() / "instance.sock");
  SilentPeer two(session.instance_folder() / "instance.sock");
  ASSERT_TRUE(one.connected() && two.connected());

  Launch second(session);
  EXPECT_EQ(second.wait_for_exit(5s), 0) << second.output();
  EXPECT_FALSE(second.came_up()) << second.output();
  EXPECT_TRUE(eventually([&] { return session.main_window_shown(first->pid()); }, 10s))
      << first->output();
}

TEST_F(OneInstance, ALaunchWhileAnotherHoldsTheLockEndsWithoutComingUp) {
  // A launch that took the lock and never got further.
  Session session(desktop_->display());
  fs::create_directories(session.instance_folder());
  ::chmod(session.instance_folder().c_str(), 0700);
  const int lock = ::open((session.instance_folder() / "instance.lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  Launch launch(session);
  const auto code = launch.wait_for_exit(20s);
  ::close(lock);
  ASSERT_TRUE(code) << launch.output();
  EXPECT_NE(*code, 0);
  EXPECT_NE(launch.output().find(kNoAnswerLine), std::string::npos) << launch.output();
  EXPECT_FALSE(launch.came_up()) << launch.output();
  EXPECT_FALSE(fs::exists(session.data() / "history.db"));
}

TEST_F(OneInstance, ALaunchWhileTheInstanceIsStoppedEndsAndLeavesTheInstanceAsItWas) {
  Session session(desktop_->display());
  std::optional<Launch> first;
  ASSERT_NO_FATAL_FAILURE(start_first(first, session));
  ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);

  Launch second(session);
  const auto code = second.wait_for_exit(20s);
  ::kill(first->pid(), SIGCONT);
  ASSERT_TRUE(code) << second.output();
  EXPECT_NE(*code, 0);
  EXPECT_NE(second.output().find(kNoAnswerLine), std::string::npos) << second.output();
  EXPECT_FALSE(second.came_up()) << second.output();

  // Running again, the instance does not act on the launch that gave up on it...
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(session.main_window_shown(first->pid())) << first->output();
  // ... and takes the next one.
  Launch third(session);
  EXPECT_EQ(third.wait_for_exit(10s), 0) << third.output();
  EXPECT_TRUE(eventually([&] { return session.main_window_shown(first->pid()); }, 10s));
}

TEST_F(OneInstance, ACommandLineTooLongToHandOverEndsAtOnceAndASignInLinkThenWorks) {
  FakeAccountService account;
  Session session(desktop_->display());
  std::optional<Launch> first;
  ASSERT_NO_FATAL_FAILURE(
      start_first(first, session, {"VELMORA_ONDREL_API_URL=" + account.base_url()}));

  // A sign-in under way: the service issued its challenge, and the instance keeps it pending.
  const auto started = run_program({"curl", "-s", "--noproxy", "*", "-X", "POST", "-H",
                                    "Content-Type: application/json", "-d", "{}",
                                    account.base_url() + std::string(kAccountStartPath)});
  ASSERT_TRUE(started && started->status == 0);
  const std::string challenge = FakeAccountService::challenge_number(1);
  ASSERT_NE(started->output.find(challenge), std::string::npos) << started->output;
  std::ofstream(session.data() / std::string(kPendingChallengeFileName))
      << serialize_pending_challenge(challenge, utc_now() + kPendingChallengeLifetime);

  const std::size_t before = first->line_count();
  const std::string huge_link =
      "velmora-ondrel://auth/callback?code=x&challenge=" + std::string(120 * 1024, 'y');
  {
    Launch huge(session, {huge_link});
    const auto code = huge.wait_for_exit(5s);
    ASSERT_TRUE(code) << huge.output();
    EXPECT_NE(*code, 0);
    EXPECT_NE(huge.output().find("too long to hand to the running instance"), std::string::npos)
        << huge.output();
    EXPECT_FALSE(huge.came_up());
  }
  // The instance was not disturbed: no sign-in was tried, no window shown.
  for (std::size_t i = before; i < first->line_count(); ++i) {
    EXPECT_EQ(first->lines()[i].find("velmora-ondrel://toast"), std::string::npos);
  }
  EXPECT_FALSE(session.main_window_shown(first->pid()));
  EXPECT_TRUE(account.requests_to(kAccountExchangePath).empty());

  // A link that fits is handed over and completes the sign-in.
  Launch link(session, {"velmora-ondrel://auth/callback?code=code%2Bfor%2F" + challenge +
                        "&challenge=" + challenge});
  EXPECT_EQ(link.wait_for_exit(10s), 0) << link.output();
  EXPECT_TRUE(first->wait_for_line(
      "event velmora-ondrel://toast \"Signed in as " + std::string(kFakeAccountEmail) + "\"",
      before, 15s))
      << first->output();
  EXPECT_EQ(account.requests_to(kAccountExchangePath).size(), 1u);
  EXPECT_TRUE(eventually([&] { return session.main_window_shown(first->pid()); }, 10s));
}

}  // namespace
}  // namespace vo::test
