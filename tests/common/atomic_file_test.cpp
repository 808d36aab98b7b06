/*
 * Checks which names count as a writer's temporaries and when replacing a file clears away those
 * left by killed writes. The fixture fills a folder with look-alikes, a test adds real leftovers,
 * runs a write or a clean-up, and most tests then compare the whole folder listing, so one file
 * too many or too few shows. The failure path is driven by an injected sync step. The last test
 * runs good and failing writers of one target side by side.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::write_file;

constexpr auto kFileMode = fs::perms::owner_read | fs::perms::owner_write;

// Only the sync step is replaced. Its text is expected back unchanged as the error of the whole
// write.
const FileReplaceSteps kFailingSync{
    .sync = [](int) -> Status { return fail("Input/output error (os error 5)"); }};

struct NameCase {
  const char* name;
  // The file the temporary was meant to become, or nullopt when the name is not a temporary's.
  std::optional<std::string> target;
};

TEST(StaleTemporaryName, IsTheWritersOwnNamingOnly) {
  // A target may itself contain ".tmp-", so the last one counts: ".a.tmp-b.tmp-abcdef" belongs to
  // "a.tmp-b". The row ending in \xc3\xa9 has exactly six bytes after the dash, so a check of
  // length alone would accept it.
  const NameCase cases[] = {
      {".config.json.tmp-a1B2c3", "config.json"},
      {".42.wav.tmp-ZZ0099", "42.wav"},
      {".x.tmp-abcdef", "x"},
      {".a.tmp-b.tmp-abcdef", "a.tmp-b"},
      {".config.json.tmp-short", std::nullopt},    // not six letters or digits
      {".config.json.tmp-a1B2c", std::nullopt},    // five
      {".config.json.tmp-a1B2c34", std::nullopt},  // seven
      {"config.json.tmp-a1B2c3", std::nullopt},    // no leading dot
      {".config.json.tmp_a1B2c3", std::nullopt},
      {".config.json.TMP-a1B2c3", std::nullopt},
      {".tmp-a1B2c3", std::nullopt},  // no target name
      {".config.json.tmp-a1B2\xc3\xa9", std::nullopt},
      {"", std::nullopt},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> target = stale_temporary_target(c.name);
    EXPECT_EQ(target ? std::optional<std::string>(*target) : std::nullopt, c.target);
  }
}

// Killed writes of the target leave ".<name>.tmp-XXXXXX" beside it; the first replacement of
// the target in the process, and every failed one, removes them, and nothing else.
class LeftoverTemporariesTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    fs::create_directories(other_folder);
    // Look-alikes that are not this writer's: other names, a folder and a link with the very
    // naming, and a temporary of the same name in another folder.
    write_file(folder / ".bridge.token.tmp-short", "keep");
    write_file(folder / ".bridge.token.tmp-a1B2c", "keep");
    // Well-formed, but for config.json: cleaning up after bridge.token must not reach the
    // leftovers of another target.
    write_file(folder / ".config.json.tmp-a1B2c3", "keep");
    write_file(folder / "notes.txt", "keep");
    fs::create_directory(folder / ".bridge.token.tmp-DIR123");
    write_file(other_folder / "linked.txt", "keep");
    // Removing the link, or following it to linked.txt, would both be wrong; kept_names and
    // expect_look_alikes_untouched check one each.
    fs::create_symlink(other_folder / "linked.txt", folder / ".bridge.token.tmp-LINK01");
    write_file(other_folder / ".bridge.token.tmp-a1B2c3", "keep");
  }

  void leave_killed_writes() {
    // One half-written and one empty file: what a leftover holds makes no difference.
    write_file(folder / ".bridge.token.tmp-a1B2c3", "vo_half");
    write_file(folder / ".bridge.token.tmp-Zz9900", "");
  }

  // The vectors are compared element by element, so the names stand in ascending byte order,
  // capitals before small letters. That is why bridge.token goes in ahead of notes.txt.
  std::vector<std::string> kept_names(bool with_target) const {
    std::vector<std::string> names = {".bridge.token.tmp-DIR123", ".bridge.token.tmp-LINK01",
                                      ".bridge.token.tmp-a1B2c", ".bridge.token.tmp-short",
                                      ".config.json.tmp-a1B2c3"};
    if (with_target) names.push_back("bridge.token");
    names.push_back("notes.txt");
    return names;
  }

  void expect_look_alikes_untouched() const {
    EXPECT_EQ(read_file(other_folder / "linked.txt"), "keep");
    EXPECT_TRUE(fs::exists(other_folder / ".bridge.token.tmp-a1B2c3"));
  }

  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared.
  test::TempDir temp;
  fs::path folder = temp / "data";
  fs::path other_folder = temp / "elsewhere";
  fs::path target = folder / "bridge.token";
};

TEST_F(LeftoverTemporariesTest, TheFirstWriteRemovesThem) {
  leave_killed_writes();
  ASSERT_TRUE(replace_file_atomically(target, "vo_new", kFileMode));
  EXPECT_EQ(read_file(target), "vo_new");
  EXPECT_EQ(names_in(folder), kept_names(true));
  expect_look_alikes_untouched();
}

TEST_F(LeftoverTemporariesTest, AFailedWriteRemovesThemAndItsOwn) {
  // This good write uses up the clean-up that comes with the first replacement, so the leftovers
  // made next can only go through the failed write.
  ASSERT_TRUE(replace_file_atomically(target, "vo_old", kFileMode));
  leave_killed_writes();
  const Status written = replace_file_atomically(target, "vo_new", kFileMode, kFailingSync);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Input/output error (os error 5)");
  EXPECT_EQ(read_file(target), "vo_old");
  EXPECT_EQ(names_in(folder), kept_names(true));
  expect_look_alikes_untouched();
}

TEST_F(LeftoverTemporariesTest, AReaderCanRemoveThemBeforeAnyWrite) {
  leave_killed_writes();
  remove_stale_temporaries(target);
  // The target was never written, so it is missing from the expected names.
  EXPECT_EQ(names_in(folder), kept_names(false));
  expect_look_alikes_untouched();
}

TEST_F(LeftoverTemporariesTest, TheFolderOwnersSweepIsLeftAlone) {
  leave_killed_writes();
  ASSERT_TRUE(replace_file_atomically(target, "vo_new", kFileMode, {},
                                      LeftoverTemporaries::swept_by_folder_owner));
  EXPECT_TRUE(fs::exists(folder / ".bridge.token.tmp-a1B2c3"));
  EXPECT_TRUE(fs::exists(folder / ".bridge.token.tmp-Zz9900"));
}

// A failed write cleans up under the target's lock, so it never takes away the temporary of a
// write of the same target that is under way on another thread.
TEST_F(LeftoverTemporariesTest, CleanUpsNeverTakeAConcurrentWritersTemporary) {
  constexpr int kWritersEach = 3;
  constexpr int kWritesEach = 25;
  std::atomic<int> good_failures{0};
  std::vector<std::thread> threads;
  // Even threads write normally and odd ones fail at the sync: three of each with 25 writes, so 75
  // clean-ups after failures run against 75 good writes.
  for (int w = 0; w < 2 * kWritersEach; ++w) {
    const bool failing = w % 2 == 1;
    // `failing` and `w` are captured by value because the loop moves on while the thread is still
    // running.
    threads.emplace_back([&, failing, w] {
      for (int i = 0; i < kWritesEach; ++i) {
        const std::string text = "vo_" + std::to_string(w) + "_" + std::to_string(i);
        const Status written = replace_file_atomically(target, text, kFileMode,
                                                       failing ? kFailingSync : FileReplaceSteps{});
        // A good write whose temporary was taken from under it could not finish, and would be
        // counted here.
        if (!failing && !written) ++good_failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good_failures.load(), 0);
  EXPECT_EQ(names_in(folder), kept_names(true));
}

}  // namespace
}  // namespace vo
