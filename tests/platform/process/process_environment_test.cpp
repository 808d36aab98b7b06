#include "platform/linux/process/process_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/process/bounded_program.h"
#include "platform/linux/xdg/gio_url_opener.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::read_file;

// The environment a child saw, one "NAME=value" per line, ends with a line break.
bool has_line(const std::string& environment, const std::string& line) {
  return ("\n" + environment).find("\n" + line + "\n") != std::string::npos;
}

bool names_variable(const std::string& environment, const std::string& name) {
  return ("\n" + environment).find("\n" + name + "=") != std::string::npos;
}

// A secret read at start-up is withheld: the program still reads it, no child it starts sees
// it, however the child is started, and the other variables pass as they are.
TEST(ProcessEnvironmentTest, AWithheldVariableReachesNoChild) {
  test::TempDir dir;
  ::setenv("VO_TEST_SECRET_KEY", "sk-withheld", 1);
  ::setenv("VO_TEST_PLAIN", "plain", 1);
  ::unsetenv("VO_TEST_UNSET_KEY");
  ProcessEnvironment environment;
  constexpr std::array<std::string_view, 2> kSecrets = {"VO_TEST_SECRET_KEY", "VO_TEST_UNSET_KEY"};
  environment.withhold(kSecrets);

  EXPECT_EQ(environment.get("VO_TEST_SECRET_KEY"), "sk-withheld");
  EXPECT_EQ(environment.get("VO_TEST_UNSET_KEY"), std::nullopt);
  EXPECT_EQ(environment.get("VO_TEST_PLAIN"), "plain");
  EXPECT_EQ(std::getenv("VO_TEST_SECRET_KEY"), nullptr);

  // A helper run to its end, the URL opener's program, and a child started from the process
  // environment itself (as the toolkit starts the page's processes).
  const std::string helper_dump = (dir / "helper.env").string();
  ASSERT_EQ(run_bounded_program({"sh", "-c", "env > '" + helper_dump + "'"}, 10s).value_or(-1), 0);
  const std::string opener = (dir / "gio").string();
  std::ofstream(opener) << "#!/bin/sh\nenv > '" << (dir / "opener.env").string() << "'\n";
  ::chmod(opener.c_str(), 0700);
  ASSERT_TRUE(GioUrlOpener(opener).open("https://login.test/"));
  ASSERT_EQ(std::system(("env > '" + (dir / "system.env").string() + "'").c_str()), 0);

  for (const char* dump : {"helper.env", "opener.env", "system.env"}) {
    SCOPED_TRACE(dump);
    const std::string seen = read_file(dir / dump);
    EXPECT_TRUE(has_line(seen, "VO_TEST_PLAIN=plain")) << seen;
    EXPECT_FALSE(names_variable(seen, "VO_TEST_SECRET_KEY")) << seen;
    EXPECT_EQ(seen.find("sk-withheld"), std::string::npos);
  }

  environment.forget_withheld();
  EXPECT_EQ(environment.get("VO_TEST_SECRET_KEY"), std::nullopt);
  EXPECT_EQ(environment.get("VO_TEST_PLAIN"), "plain");
  ::unsetenv("VO_TEST_PLAIN");
}

// The account's home is the password database's, as getent reads it, whatever HOME says.
TEST(ProcessEnvironmentTest, TheAccountsHomeComesFromThePasswordDatabase) {
  const auto entry = test::run_program({"getent", "passwd", std::to_string(::getuid())});
  ASSERT_TRUE(entry && entry->status == 0) << "getent found no entry for this account";
  // name:password:uid:gid:gecos:home:shell
  std::string line = entry->output.substr(0, entry->output.find('\n'));
  std::size_t at = 0;
  for (int field = 0; field < 5; ++field) at = line.find(':', at) + 1;
  const std::string home = line.substr(at, line.find(':', at) - at);

  const char* saved = std::getenv("HOME");
  const std::string saved_home = saved != nullptr ? saved : "";
  ::setenv("HOME", "/somewhere/else", 1);
  const auto found = ProcessEnvironment().account_home();
  if (saved != nullptr) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  ASSERT_TRUE(std::filesystem::path(home).is_absolute()) << line;
  EXPECT_EQ(found, std::filesystem::path(home));
}

}  // namespace
}  // namespace vo
