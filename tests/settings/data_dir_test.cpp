/*
 * Checks how the data folder is chosen and when a folder under the legacy name is moved to the
 * current one. A usable environment variable wins; otherwise the folder lies under the application
 * data folder, and with neither there is an error. find_data_dir only answers, while data_dir may
 * also rename the legacy folder, so the tests look at the disk after each call. The fixture's
 * environment and known folders are fakes over a temporary folder.
 */
#include "settings/data_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_environment.h"
#include "support/fake_known_folders.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
 protected:
  // A failure is recorded with its message and an empty path is returned, so the caller's own
  // comparison fails too instead of reading a value that is not there.
  fs::path resolve() const {
    auto found = data_dir(environment, folders);
    EXPECT_TRUE(found) << found.error();
    return found.value_or(fs::path());
  }

  void make_legacy_folder() {
    fs::create_directories(legacy);
    std::ofstream(legacy / "config.json") << "{\"model\":\"kept\"}";
  }

  test::TempDir temp;
  test::FakeEnvironment environment;
  // Built from temp's path, as are the two paths below, so temp has to stay declared first.
  test::FakeKnownFolders folders{temp.path()};
  fs::path current = temp / "velmora-ondrel";
  fs::path legacy = temp / "OndrelLite";
};

TEST_F(DataDirTest, TheVariableWinsUnlessBlank) {
  const std::pair<std::string, fs::path> cases[] = {
      {"/srv/vo", "/srv/vo"},
      {" /srv/vo data ", " /srv/vo data "},  // used untrimmed
      {"   ", temp / "velmora-ondrel"},
      {"\u3000\t", temp / "velmora-ondrel"},  // Unicode white space is blank too
      {"", temp / "velmora-ondrel"},
      {"/srv/\xff", temp / "velmora-ondrel"},  // not UTF-8: as if unset
  };
  for (const auto& [value, expected] : cases) {
    environment.set("VELMORA_ONDREL_DATA_DIR", value);
    EXPECT_EQ(resolve(), expected) << '"' << value << '"';
  }
}

TEST_F(DataDirTest, WithoutAnApplicationDataFolderThereIsNoneUnlessTheVariableNamesOne) {
  folders.set_roaming_app_data(std::nullopt);
  for (const auto& found : {find_data_dir(environment, folders), data_dir(environment, folders)}) {
    ASSERT_FALSE(found) << found->string();  // never the working folder
    EXPECT_EQ(found.error(), kNoDataFolderMessage);
  }
  environment.set("VELMORA_ONDREL_DATA_DIR", "/srv/vo");
  EXPECT_EQ(find_data_dir(environment, folders), fs::path("/srv/vo"));
  EXPECT_EQ(resolve(), fs::path("/srv/vo"));
}

// A launch that only hands over to a running instance finds the folder this way: it must leave
// the legacy folder where it is.
TEST_F(DataDirTest, FindingTheFolderMovesNothing) {
  make_legacy_folder();
  EXPECT_EQ(find_data_dir(environment, folders), current);
  EXPECT_TRUE(fs::is_directory(legacy));
  EXPECT_FALSE(fs::exists(current));
}

TEST_F(DataDirTest, MovesTheLegacyFolderOnce) {
  make_legacy_folder();
  EXPECT_EQ(resolve(), current);
  EXPECT_FALSE(fs::exists(legacy));
  std::ifstream moved(current / "config.json");
  std::string content((std::istreambuf_iterator<char>(moved)), {});
  EXPECT_EQ(content, "{\"model\":\"kept\"}");
}

TEST_F(DataDirTest, LeavesTheLegacyFolderWhenSomethingHoldsTheNewName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> occupy;
  };
  // The dangling link is the subtle case: fs::exists follows links and answers false for it, yet
  // the name is taken and the legacy folder must stay.
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent/vo", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case, because the entry one case puts under the new name would still
    // be there for the next.
    test::TempDir case_temp;
    folders.set_roaming_app_data(case_temp.path());
    fs::create_directory(case_temp / "OndrelLite");
    c.occupy(case_temp / "velmora-ondrel");

    EXPECT_EQ(resolve(), case_temp / "velmora-ondrel");
    EXPECT_TRUE(fs::is_directory(case_temp / "OndrelLite"));
  }
}

TEST_F(DataDirTest, NeverMovesWhileTheVariableIsInForce) {
  make_legacy_folder();
  environment.set("VELMORA_ONDREL_DATA_DIR", (temp / "chosen").string());
  EXPECT_EQ(resolve(), temp / "chosen");
  EXPECT_TRUE(fs::is_directory(legacy));
  EXPECT_FALSE(fs::exists(current));
}

TEST_F(DataDirTest, ALegacyFileIsNotMoved) {
  std::ofstream(legacy) << "not a folder";
  // The current name is still the answer although nothing exists under it: resolving names the
  // folder without creating it.
  EXPECT_EQ(resolve(), current);
  EXPECT_FALSE(fs::exists(current));
}

}  // namespace
}  // namespace vo
