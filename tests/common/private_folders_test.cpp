/*
 * Runs the two folder makers on real temporary folders and compares their failure texts word for
 * word. create_data_folder puts the system's reason into a sentence that names the data folder
 * and, when an ancestor is at fault, that ancestor too; create_private_folders answers the bare
 * reason. Each table case prepares a fresh TempDir and makes one call in it, so no case sees
 * another's files.
 */
#include "common/private_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

namespace fs = std::filesystem;
using test::write_file;

constexpr char kNotAFolder[] = "Not a directory (os error 20)";

// Replaces every "$T" with the case's temporary folder.
std::string in_temp(std::string text, const fs::path& temp) {
  // A failure text can hold the mark twice, for the data folder and for the ancestor, so the
  // search runs again after each replacement. It ends only if the temporary path itself holds no
  // "$T".
  for (auto at = text.find("$T"); at != std::string::npos; at = text.find("$T")) {
    text.replace(at, 2, temp.string());
  }
  return text;
}

TEST(CreateDataFolder, NamesTheFolderOfTheChainThatIsNoFolderWithTheSystemsReason) {
  struct Case {
    const char* name;
    const char* folder;  // under $T
    std::function<void(const fs::path& temp)> prepare;
    std::string error;  // "" when the folder is made
  };
  const Case cases[] = {
      {"every folder missing", "a/b/data", [](const fs::path&) {}, ""},
      {"an ancestor that is a link to a folder", "link/data",
       [](const fs::path& temp) {
         fs::create_directories(temp / "real");
         fs::create_directory_symlink(temp / "real", temp / "link");
       },
       ""},
      {"its own name is a file", "data",
       [](const fs::path& temp) { write_file(temp / "data", "x"); },
       std::string("The data folder $T/data cannot be made: ") + kNotAFolder},
      {"its parent is a file", "file/data",
       [](const fs::path& temp) { write_file(temp / "file", "x"); },
       std::string("The data folder $T/file/data cannot be made: $T/file: ") + kNotAFolder},
      {"a file two levels up", "file/sub/data",
       [](const fs::path& temp) { write_file(temp / "file", "x"); },
       std::string("The data folder $T/file/sub/data cannot be made: $T/file: ") + kNotAFolder},
      {"its parent is a dangling link", "gone/data",
       [](const fs::path& temp) { fs::create_symlink(temp / "nowhere", temp / "gone"); },
       "The data folder $T/gone/data cannot be made: $T/gone: No such file or directory (os error "
       "2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    c.prepare(temp.path());
    const fs::path folder = temp / c.folder;
    const Status made = create_data_folder(folder);
    if (c.error.empty()) {
      ASSERT_TRUE(made) << made.error();
      EXPECT_TRUE(fs::is_directory(folder));
      // Masking with perms::all drops the set-user, set-group and sticky bits, so a set-group bit
      // inherited from the parent does not matter; the rest must be exactly 0700.
      EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), in_temp(c.error, temp.path()));
    }
  }
}

TEST(CreatePrivateFolders, AnswersTheSystemsReasonAlone) {
  test::TempDir temp;
  write_file(temp / "file", "x");
  // The file is two levels above the folder asked for, yet the answer does not name it, unlike the
  // "$T/file: " part above.
  const Status made = create_private_folders(temp / "file" / "sub" / "audio");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), kNotAFolder);
  EXPECT_TRUE(create_private_folders(temp / "fresh" / "audio"));
  EXPECT_TRUE(create_private_folders(temp / "fresh" / "audio")) << "an existing folder is fine";
}

}  // namespace
}  // namespace vo
