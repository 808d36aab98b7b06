#include "platform/linux/xdg/xdg_known_folders.h"

#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace vo {
namespace {

struct FolderCase {
  const char* name;
  std::optional<std::string> data_home;
  std::optional<std::string> home;
  std::optional<std::filesystem::path> expected;
};

TEST(XdgKnownFoldersTest, FollowsTheBaseDirectoryRules) {
  const FolderCase cases[] = {
      {"XDG_DATA_HOME", "/data/home", "/home/u", "/data/home"},
      {"relative XDG_DATA_HOME is ignored", "data", "/home/u", "/home/u/.local/share"},
      {"empty XDG_DATA_HOME is ignored", "", "/home/u", "/home/u/.local/share"},
      {"HOME alone", std::nullopt, "/home/u", "/home/u/.local/share"},
      {"no home", std::nullopt, std::nullopt, std::nullopt},
      {"relative HOME", std::nullopt, "u", std::nullopt},
  };
  for (const auto& c : cases) {
    test::FakeEnvironment environment;
    if (c.data_home) environment.set("XDG_DATA_HOME", *c.data_home);
    if (c.home) environment.set("HOME", *c.home);
    EXPECT_EQ(XdgKnownFolders(environment).roaming_app_data(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vo
