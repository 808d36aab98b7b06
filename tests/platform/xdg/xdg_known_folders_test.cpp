/*
 * Checks how the XDG data and config folders are chosen from a fake environment: an absolute XDG
 * variable wins, then an absolute HOME, then the home from the account entry, and otherwise there
 * is no folder. The first test walks through the choices for the data folder. The other two check
 * the paths derived for autostart, applications and mimeapps.list.
 */
#include "platform/linux/xdg/xdg_known_folders.h"

#include <gtest/gtest.h>

#include "platform/linux/xdg/xdg_autostart.h"
#include "platform/linux/xdg/xdg_url_scheme_registration.h"
#include "support/fake_environment.h"

namespace vo {
namespace {

using test::FakeEnvironment;

struct FolderCase {
  const char* name;
  // `nullopt` leaves the variable unset, while an empty string sets it to nothing. Both end in the
  // fallback, but they are separate inputs.
  std::optional<std::string> data_home;
  std::optional<std::string> home;
  std::optional<std::filesystem::path> account_home;  // the password database's
  std::optional<std::filesystem::path> expected;
};

TEST(XdgKnownFoldersTest, FollowsTheBaseDirectoryRules) {
  const FolderCase cases[] = {
      {"XDG_DATA_HOME", "/data/home", "/home/u", "/acct", "/data/home"},
      {"relative XDG_DATA_HOME is ignored", "data", "/home/u", "/acct", "/home/u/.local/share"},
      {"empty XDG_DATA_HOME is ignored", "", "/home/u", "/acct", "/home/u/.local/share"},
      {"HOME alone", std::nullopt, "/home/u", std::nullopt, "/home/u/.local/share"},
      {"HOME before the account's home", std::nullopt, "/home/u", "/acct", "/home/u/.local/share"},
      {"without HOME, the account's home", std::nullopt, std::nullopt, "/acct",
       "/acct/.local/share"},
      {"relative HOME, the account's home", "data", "u", "/acct", "/acct/.local/share"},
      {"no home at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"relative HOME and no account's home", std::nullopt, "u", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    test::FakeEnvironment environment;
    if (c.data_home) environment.set("XDG_DATA_HOME", *c.data_home);
    if (c.home) environment.set("HOME", *c.home);
    // Set in each case, also to `nullopt`, so the result never depends on the fake's own default.
    environment.set_account_home(c.account_home);
    EXPECT_EQ(XdgKnownFolders(environment).roaming_app_data(), c.expected) << c.name;
  }
}

// The folders of the autostart entry and of the scheme registration follow the same rules.
TEST(XdgKnownFoldersTest, TheAutostartFolderFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(xdg_autostart_folder(FakeEnvironment({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}})),
            std::filesystem::path("/c/autostart"));
  EXPECT_EQ(xdg_autostart_folder(FakeEnvironment({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}})),
            std::filesystem::path("/h/.config/autostart"));
  EXPECT_EQ(xdg_autostart_folder(FakeEnvironment()), std::nullopt);
  FakeEnvironment without_home;
  without_home.set_account_home("/acct");
  EXPECT_EQ(xdg_autostart_folder(without_home), std::filesystem::path("/acct/.config/autostart"));
}

TEST(XdgKnownFoldersTest, TheSchemeFoldersFollowTheBaseDirectoryRules) {
  FakeEnvironment both({{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}});
  EXPECT_EQ(xdg_applications_folder(both), std::filesystem::path("/d/applications"));
  EXPECT_EQ(xdg_mimeapps_list(both), std::filesystem::path("/c/mimeapps.list"));
  // The two variables fall back separately, one for being relative and one for being empty, and
  // both land under `/h`.
  FakeEnvironment relative({{"XDG_DATA_HOME", "d"}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}});
  EXPECT_EQ(xdg_applications_folder(relative),
            std::filesystem::path("/h/.local/share/applications"));
  EXPECT_EQ(xdg_mimeapps_list(relative), std::filesystem::path("/h/.config/mimeapps.list"));
  // With no variables and no account home there is nothing to build a path from, so the result is
  // empty rather than a relative path.
  FakeEnvironment none({});
  EXPECT_FALSE(xdg_applications_folder(none));
}

}  // namespace
}  // namespace vo
