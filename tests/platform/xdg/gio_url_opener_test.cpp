/*
 * Runs the URL opener against small shell scripts in a temporary folder, and once against the gio
 * it finds by default. One script records its arguments and exits with a chosen code, so a test
 * can compare what was passed and how an exit status is reported. The others cover a missing
 * program and one that outlasts the time limit.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/xdg/gio_url_opener.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// A stand-in for gio that writes its arguments, NUL-terminated, to a file and exits with `code`.
std::string write_stand_in(const test::TempDir& dir, const std::string& name, int code) {
  const std::string path = (dir / name).string();
  // The temporary stream closes at the end of this statement. A script still open for writing
  // could not be executed.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                      << (dir / (name + ".args")).string() << "'\n"
                      << "exit " << code << "\n";
  ::chmod(path.c_str(), 0700);
  return path;
}

std::vector<std::string> recorded_arguments(const test::TempDir& dir, const std::string& name) {
  // Splitting at NUL keeps spaces, quotes and newlines inside an argument. A script that never ran
  // leaves no file, which gives an empty list.
  std::ifstream in(dir / (name + ".args"), std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(in, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

TEST(GioUrlOpenerTest, HandsTheAddressOverAsOneArgumentThatNoShellReads) {
  test::TempDir dir;
  GioUrlOpener opener(write_stand_in(dir, "gio", 0));
  // If a shell read this text, the `$(touch ...)` part would create the file `ran`, and the spaces
  // would split it into several arguments.
  const std::string url =
      "https://login.test/a b?x=$(touch " + (dir / "ran").string() + ")&y=`id`;echo 'z' | cat";
  ASSERT_TRUE(opener.open(url));
  EXPECT_EQ(recorded_arguments(dir, "gio"), (std::vector<std::string>{"open", url}));
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(GioUrlOpenerTest, ReportsTheExitStatus) {
  test::TempDir dir;
  const std::string program = write_stand_in(dir, "gio", 4);
  GioUrlOpener opener(program);
  const Status opened = opener.open("https://login.test/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), program + " open ended with exit status 4");
}

TEST(GioUrlOpenerTest, ReportsAProgramThatCannotRun) {
  test::TempDir dir;
  GioUrlOpener opener((dir / "missing").string());
  const Status opened = opener.open("https://login.test/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "could not run " + (dir / "missing").string() +
                                ": No such file or directory (os error 2)");
}

TEST(GioUrlOpenerTest, GivesUpOnAnOpenerThatDoesNotReturn) {
  test::TempDir dir;
  const std::string path = (dir / "slow").string();
  // It keeps no pipe of the test open, and tells its pid so that the test can end it.
  std::ofstream(path) << "#!/bin/sh\necho $$ > '" << (dir / "slow.pid").string()
                      << "'\nexec sleep 60 2>/dev/null\n";
  ::chmod(path.c_str(), 0700);
  GioUrlOpener opener(path, 200ms);
  const Status opened = opener.open("https://login.test/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), path + " open did not finish within 200 ms");
  // `exec` keeps the shell's pid, so the number in the file is that of the sleep. It stays 0 if
  // the file can't be read, and `kill` with 0 would signal the test's own process group.
  pid_t pid = 0;
  std::ifstream(dir / "slow.pid") >> pid;
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);  // the opener's reaper collects it
}

TEST(GioUrlOpenerTest, TheRealGioReportsWhatItCannotOpen) {
  test::TempDir dir;
  GioUrlOpener opener;
  const Status opened = opener.open("file://" + (dir / "missing.html").string());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "gio open ended with exit status 2");
}

}  // namespace
}  // namespace vo
