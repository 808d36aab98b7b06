// One instance of the real program, whatever happens at launch: a second launch made while the
// first is still starting, a launch while other peers hold the instance's socket or while the
// instance's lock is held by a launch that never finishes, a stopped instance, a command line
// too long to hand over, a launch on another data folder, a data folder whose lock cannot be
// made, and a start without HOME. Each program runs on a desktop of the test's own, with data,
// runtime and configuration folders of the test's own, so that nothing else on the test desktop
// can take its shortcuts or its single-instance socket.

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
#include "support/file_text.h"
#include "support/folder_snapshot.h"
#include "support/private_desktop.h"
#include "support/private_x_server.h"
#include "support/program_home.h"
#include "support/temp_dir.h"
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
  fs::path runtime() const { return home_.runtime(); }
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

  const std::string data_before = folder_snapshot(session.data());

  // It gives up after its own 10 s; the limit here only bounds a launch that never ends.
  Launch launch(session);
  const auto code = launch.wait_for_exit(60s);
  ::close(lock);
  ASSERT_TRUE(code) << launch.output();
  EXPECT_NE(*code, 0);
  EXPECT_NE(launch.output().find(kNoAnswerLine), std::string::npos) << launch.output();
  EXPECT_FALSE(launch.came_up()) << launch.output();
  EXPECT_EQ(folder_snapshot(session.data()), data_before);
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

TEST_F(OneInstance, AHandOverLeavesEveryDataFolderAsItWasAndNamesTheInstancesFolderWhenItDiffers) {
  Session session(desktop_->display());
  std::optional<Launch> first;
  ASSERT_NO_FATAL_FAILURE(start_first(first, session));

  // Another session's application-data folder that holds only the legacy data folder, as an
  // earlier release left it, and another runtime folder.
  TempDir other;
  const fs::path data_home = other / "data-home";
  fs::create_directories(data_home / "OndrelLite" / "audio");
  std::ofstream(data_home / "OndrelLite" / "config.json") << R"({"model":"kept"})";
  std::ofstream(data_home / "OndrelLite" / "history.db") << "the legacy history";
  fs::create_directories(other / "run");
  ::chmod((other / "run").c_str(), 0700);

  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string line;  // none for a launch on the instance's own data folder
  };
  const Case cases[] = {
      {"its default data folder, with the legacy one beside it; the instance's runtime folder",
       {"VELMORA_ONDREL_DATA_DIR=", "XDG_DATA_HOME=" + data_home.string()},
       "Velmora Ondrel runs already, on the data folder " + session.data().string() +
           ", not on this launch's " + (data_home / "velmora-ondrel").string() +
           "; this launch went to it"},
      {"the instance's data folder; another runtime folder",
       {"XDG_RUNTIME_DIR=" + (other / "run").string(), "XDG_DATA_HOME=" + data_home.string()},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string others_before = folder_snapshot(data_home);
    const std::string instances_before = folder_snapshot(session.data());
    Launch launch(session, {}, c.env);
    EXPECT_EQ(launch.wait_for_exit(20s), 0) << launch.output();
    EXPECT_FALSE(launch.came_up()) << launch.output();
    if (c.line.empty()) {
      EXPECT_EQ(launch.output().find("runs already"), std::string::npos) << launch.output();
    } else {
      EXPECT_EQ(launch.output(), c.line + "\n");
    }
    EXPECT_EQ(folder_snapshot(data_home), others_before);
    EXPECT_EQ(folder_snapshot(session.data()), instances_before);
  }
  EXPECT_TRUE(eventually([&] { return session.main_window_shown(first->pid()); }, 10s))
      << first->output();
}

TEST_F(OneInstance, TheLaunchThatBecomesTheInstanceMovesTheLegacyFolderIntoPlaceFirst) {
  Session session(desktop_->display());
  TempDir other;
  const fs::path data_home = other / "data-home";
  fs::create_directories(data_home / "OndrelLite" / "audio");
  std::ofstream(data_home / "OndrelLite" / "config.json") << R"({"model":"kept"})";
  std::ofstream(data_home / "OndrelLite" / "audio" / "1.wav") << "RIFF";

  Launch launch(session, {}, {"VELMORA_ONDREL_DATA_DIR=", "XDG_DATA_HOME=" + data_home.string()});
  ASSERT_TRUE(launch.ready()) << launch.output();
  EXPECT_FALSE(fs::exists(data_home / "OndrelLite"));
  EXPECT_TRUE(fs::exists(data_home / "velmora-ondrel" / "audio" / "1.wav"));
  EXPECT_TRUE(fs::exists(data_home / "velmora-ondrel" / "instance.lock"));
  EXPECT_EQ(read_file(data_home / "velmora-ondrel" / "config.json"), R"({"model":"kept"})");
}

TEST_F(OneInstance, ALaunchWhoseDataFolderOrItsLockCannotBeMadeEndsWithOneLineWhereverItRuns) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> prepare;
    std::string line;  // $DATA stands for the data folder
  };
  const Case cases[] = {
      {"the lock file's name is a folder",
       [](const fs::path& data) { fs::create_directories(data / "instance.lock"); },
       "Velmora Ondrel single instance: The data folder's lock file $DATA/instance.lock cannot be "
       "made: Is a directory (os error 21); without it another instance could start on the same "
       "data folder, so this launch ends"},
      {"the data folder's name is a file",
       [](const fs::path& data) {
         fs::remove_all(data);
         std::ofstream(data) << "a file";
       },
       "Velmora Ondrel single instance: The data folder $DATA cannot be made: Not a directory (os "
       "error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(desktop_->display());
    c.prepare(session.data());
    std::string line = c.line;
    line.replace(line.find("$DATA"), 5, session.data().string());
    // The session's runtime folder, then another: neither launch may come up.
    TempDir other_runtime;
    ::chmod(other_runtime.path().c_str(), 0700);
    for (const auto& runtime : {session.runtime(), other_runtime.path()}) {
      Launch launch(session, {}, {"XDG_RUNTIME_DIR=" + runtime.string()});
      EXPECT_EQ(launch.wait_for_exit(20s), 1) << launch.output();
      EXPECT_EQ(launch.output(), line + "\n");
    }
  }
}

// The account's home in the password database: the test's own copy of it, mounted over
// /etc/passwd in a mount namespace of the launch's own, which needs root.
class StartWithoutHome : public OneInstance {
 protected:
  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "needs root, for a private mount namespace";
    OneInstance::SetUp();
  }

  // /etc/passwd with this account's home replaced.
  static fs::path passwd_with_home(const fs::path& folder, const std::string& home) {
    std::ifstream in("/etc/passwd");
    std::ofstream out(folder / "passwd");
    const std::string uid = ":" + std::to_string(::getuid()) + ":";
    for (std::string line; std::getline(in, line);) {
      // name:password:uid:gid:gecos:home:shell
      std::vector<std::string> fields;
      for (std::size_t start = 0;;) {
        const auto end = line.find(':', start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      if (fields.size() == 7 && fields[2] == std::to_string(::getuid())) fields[5] = home;
      for (std::size_t i = 0; i < fields.size(); ++i) out << (i ? ":" : "") << fields[i];
      out << "\n";
    }
    return folder / "passwd";
  }

  // The program in `work`, without HOME, XDG_DATA_HOME and VELMORA_ONDREL_DATA_DIR, seeing
  // `passwd` as the password database.
  static std::optional<ChildProcess> start(const Session& session, const fs::path& passwd,
                                           const fs::path& work) {
    return ChildProcess::start(
        {"unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
         "mount --bind \"$1\" /etc/passwd && cd \"$2\" && exec env -u HOME -u XDG_DATA_HOME -u "
         "VELMORA_ONDREL_DATA_DIR \"$3\" 2>&1",
         "sh", passwd.string(), work.string(), built_program_path().string()},
        session.env());
  }
};

TEST_F(StartWithoutHome, FindsTheAccountsHomeAndNeverWritesIntoItsWorkingFolder) {
  struct Case {
    const char* name;
    std::string home;  // $TEMP stands for a folder of the test's
    std::string line;  // the line it ends with; none for one that comes up
  };
  const std::string no_data_folder =
      "Velmora Ondrel: No data folder: VELMORA_ONDREL_DATA_DIR is not set and no folder for "
      "application data is known (XDG_DATA_HOME, HOME or the account's home folder in the "
      "password database); set VELMORA_ONDREL_DATA_DIR to the folder to use";
  const Case cases[] = {
      {"the account's home", "$TEMP/home", ""},
      {"no home in the password database", "", no_data_folder},
      // A relative home is as good as none.
      {"a relative home", "home", no_data_folder},
      {"a home that is a file", "$TEMP/a-file",
       "Velmora Ondrel single instance: The data folder $TEMP/a-file/.local/share/velmora-ondrel "
       "cannot be made: $TEMP/a-file: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    auto with_temp = [&](std::string text) {
      for (auto at = text.find("$TEMP"); at != std::string::npos; at = text.find("$TEMP")) {
        text.replace(at, 5, temp.path().string());
      }
      return text;
    };
    const std::string home = with_temp(c.home);
    const std::string line = with_temp(c.line);
    std::ofstream(temp / "a-file") << "not a folder";
    fs::create_directories(temp / "work");
    Session session(desktop_->display());

    WatchedProgram program(start(session, passwd_with_home(temp.path(), home), temp / "work"));
    ASSERT_TRUE(program.started());
    if (line.empty()) {
      EXPECT_TRUE(program.wait_for_line(kReadyLine, 0, 30s)) << program.output();
      EXPECT_TRUE(fs::exists(fs::path(home) / ".local/share/velmora-ondrel/config.json"))
          << program.output();
      EXPECT_TRUE(fs::exists(fs::path(home) / ".local/share/velmora-ondrel/history.db"));
    } else {
      EXPECT_EQ(program.wait_for_exit(20s), 1) << program.output();
      EXPECT_EQ(program.output(), line + "\n");
    }
    EXPECT_TRUE(fs::is_empty(temp / "work")) << folder_snapshot(temp / "work");
  }
}

}  // namespace
}  // namespace vo::test
