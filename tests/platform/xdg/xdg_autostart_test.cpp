/*
 * Covers the autostart entry from quoting to removal: how a program path is written on an Exec
 * line, then enabling and disabling against a temporary config folder, with the written file read
 * back. A last case has no folder to write to.
 */
#include "platform/linux/xdg/xdg_autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/xdg/desktop_entry.h"
#include "support/fake_environment.h"
#include "support/temp_dir.h"

namespace vo::test {
namespace {

// A file that cannot be opened gives an empty string, so the failure shows up in the caller's text
// checks.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DesktopEntry, ExecArgumentsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string argument;
    std::string written;
  };
  // A space forces quotes. A percent sign is only doubled, since a single one starts a field code
  // such as `%u`. An empty argument needs quotes to remain an argument.
  const Case cases[] = {
      {"/usr/bin/velmora-ondrel", "/usr/bin/velmora-ondrel"},
      {"/opt/My Apps/vo", R"("/opt/My Apps/vo")"},
      {"/opt/100%/vo", "/opt/100%%/vo"},
      // Inside quotes `$` is escaped by a backslash, which the string value then doubles.
      {"/opt/$HOME/vo", R"("/opt/\\$HOME/vo")"},
      {"", R"("")"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.written) << c.argument;
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
  TempDir config;
  XdgAutostart autostart(config / "autostart", "/opt/My Apps/velmora-ondrel");
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_TRUE(autostart.disable()) << "removing a missing entry succeeds";

  ASSERT_TRUE(autostart.enable());
  std::filesystem::path entry = config / "autostart" / "org.velmoracorp.velmora-ondrel.desktop";
  EXPECT_TRUE(autostart.is_enabled());
  std::string text = read_file(entry);
  // The newlines on both sides make this match a whole line, not part of a longer one.
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/velmora-ondrel\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(XdgAutostart, WithoutAConfigFolderEnablingFailsWithTheReason) {
  XdgAutostart autostart(std::nullopt, "/usr/bin/velmora-ondrel");
  Status enabled = autostart.enable();
  ASSERT_FALSE(enabled);
  EXPECT_NE(enabled.error().find("autostart folder"), std::string::npos);
}

}  // namespace
}  // namespace vo::test
