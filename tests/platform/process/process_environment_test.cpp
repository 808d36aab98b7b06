#include "platform/linux/process/process_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/process/bounded_program.h"
#include "platform/linux/xdg/gio_url_opener.h"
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

}  // namespace
}  // namespace vo
