// The programs the core starts itself get the open-file limit it started with, not the raised one.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "platform/linux/process/bounded_program.h"
#include "platform/linux/process/open_file_limit.h"
#include "platform/linux/xdg/gio_url_opener.h"
#include "support/open_file_limit.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

TEST(StartedPrograms, GetTheOpenFileLimitTheProgramStartedWith) {
  test::OpenFileLimit limit;
  const rlim_t started = std::min<rlim_t>(1024, limit.hard() / 2);
  if (started < 16) GTEST_SKIP() << "the hard open-file limit is too low to lower";
  ASSERT_TRUE(limit.set_soft(started));
  raise_open_file_limit();
  rlimit raised{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_EQ(raised.rlim_cur, raised.rlim_max) << "the program itself has its hard limit";
  ASSERT_EQ(started_open_file_limit(), started);

  // A helper program, and the URL opener (a stand-in for gio that checks the same).
  const std::string check = "[ \"$(ulimit -Sn)\" = " + std::to_string(started) + " ]";
  EXPECT_EQ(run_bounded_program({"sh", "-c", check}, 10s), Result<int>(0));
  test::TempDir dir;
  const std::string opener_path = (dir / "gio").string();
  std::ofstream(opener_path) << "#!/bin/sh\n" << check << "\n";
  ::chmod(opener_path.c_str(), 0700);
  GioUrlOpener opener(opener_path);
  const Status opened = opener.open("https://example.com/");
  EXPECT_TRUE(opened) << opened.error();
}

}  // namespace
}  // namespace vo
