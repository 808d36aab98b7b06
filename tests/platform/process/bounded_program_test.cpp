/*
 * Runs real child processes against wait_for_child and run_bounded_program. The first group starts
 * children with spawn and passes on the pid, so who reaps the child matters; the second passes an
 * argument list and compares an exit status or error text.
 */
#include "platform/linux/process/bounded_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace vo {
namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  // Iterating by reference keeps these pointers on argv's own strings, which live until spawn
  // returns.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
  return pid;
}

TEST(WaitForChildTest, GivesTheWaitStatusOfAChildThatEnds) {
  const pid_t pid = spawn({"sh", "-c", "exit 3"});
  const Result<std::optional<int>> waited = wait_for_child(pid, 10s);
  ASSERT_TRUE(waited) << waited.error();
  ASSERT_TRUE(*waited);
  // The first star opens the Result, the second the optional; the raw wait status still needs
  // decoding to give 3.
  ASSERT_TRUE(WIFEXITED(**waited));
  EXPECT_EQ(WEXITSTATUS(**waited), 3);
}

TEST(WaitForChildTest, GivesNothingForAChildStillRunningAndLeavesItUnreaped) {
  const pid_t pid = spawn({"sleep", "30"});
  const Result<std::optional<int>> waited = wait_for_child(pid, 50ms);
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_FALSE(*waited);
  ::kill(pid, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid) << "the child was left to its caller";
}

TEST(WaitForChildTest, AChildThatIsNotOursIsAnError) {
  const pid_t pid = spawn({"true"});
  // Reaping here first means the pid is no longer this process's child when wait_for_child gets
  // it.
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(wait_for_child(pid, 1s));
}

TEST(RunBoundedProgramTest, ExitStatusMissingProgramAndTimeLimit) {
  EXPECT_EQ(run_bounded_program({"sh", "-c", "exit 7"}, 10s), Result<int>(7));
  EXPECT_EQ(run_bounded_program({"velmora-ondrel-no-such-program"}, 10s),
            Result<int>(fail("velmora-ondrel-no-such-program is not installed")));
  EXPECT_EQ(run_bounded_program({"sleep", "30"}, 50ms),
            Result<int>(fail("sleep did not finish within 50 ms")));
  EXPECT_EQ(run_bounded_program({}, 10s), Result<int>(fail("No program to run")));
}

}  // namespace
}  // namespace vo
