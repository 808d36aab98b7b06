/*
 * Checks how a sign-in challenge is kept in a file of the data folder, with an expiry beside it.
 * The tests save through save_pending_challenge or write the file by hand, then look at the result
 * through load_pending_challenge and the file system. The fixture supplies the folder, the
 * environment and a clock that is moved by hand, so expiry is tested without waiting. Loading is
 * more than a read: it deletes an expired file but leaves an unusable one alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "account/account_fixture.h"
#include "account/pending_challenge.h"
#include "support/file_text.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

class PendingChallengeTest : public testing::Test {
 protected:
  test::AccountFixture fixture;
};

TEST_F(PendingChallengeTest, IsWrittenPrettyWithTheExpiryAndItsFraction) {
  // 1714979289 is 07:08:09 UTC, so 900 seconds later gives the 07:23:09 expected below, with the
  // nanoseconds carried over unchanged.
  fixture.session.clock->set_wall_start(UtcTime(std::chrono::seconds(1714979289)) + 123456789ns);
  ASSERT_TRUE(save_pending_challenge("ch \"1\" \u00e9"));
  EXPECT_EQ(read_file(fixture.challenge_file()),
            "{\n"
            "  \"challenge\": \"ch \\\"1\\\" \u00e9\",\n"
            "  \"expiresAt\": \"2024-05-06T07:23:09.123456789+00:00\"\n"
            "}");
  struct stat info {};
  ASSERT_EQ(::stat(fixture.challenge_file().c_str(), &info), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions: the owner alone may
  // read or write the challenge.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(load_pending_challenge(), "ch \"1\" \u00e9");
}

// A save killed mid-way leaves ".desktop_auth_challenge.json.tmp-XXXXXX"; the next save removes
// those and nothing else.
TEST_F(PendingChallengeTest, LeftoversOfKilledSavesGoAtTheNextSave) {
  const std::string leftover = std::string(".") + std::string(kPendingChallengeFileName) + ".tmp-";
  write_file(fixture.data / (leftover + "a1B2c3"), R"({"challenge":"old")");
  write_file(fixture.data / (leftover + "Zz9900"), "");
  // "short" has five characters where a temporary name has six, so this file does not match and
  // must survive.
  write_file(fixture.data / (leftover + "short"), "keep");
  write_file(fixture.data / ".bridge.token.tmp-a1B2c3", "keep");
  ASSERT_TRUE(save_pending_challenge("c"));
  EXPECT_EQ(load_pending_challenge(), "c");
  EXPECT_FALSE(std::filesystem::exists(fixture.data / (leftover + "a1B2c3")));
  EXPECT_FALSE(std::filesystem::exists(fixture.data / (leftover + "Zz9900")));
  EXPECT_TRUE(std::filesystem::exists(fixture.data / (leftover + "short")));
  EXPECT_TRUE(std::filesystem::exists(fixture.data / ".bridge.token.tmp-a1B2c3"));
}

TEST_F(PendingChallengeTest, CreatesTheDataFolderPrivately) {
  const std::filesystem::path folder = fixture.data / "nested" / "data";
  // The variable is changed after the fixture is built, so the save has to look the folder up when
  // it is called.
  fixture.environment->set(std::string(kDataDirVariable), folder.string());
  ASSERT_TRUE(save_pending_challenge("c"));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  EXPECT_TRUE(std::filesystem::exists(folder / kPendingChallengeFileName));
}

TEST_F(PendingChallengeTest, FailsNamingTheDataFolderWhenItCannotBeMade) {
  write_file(fixture.data / "a-file", "x");
  const auto folder = fixture.data / "a-file" / "d";  // its parent is a file
  fixture.environment->set(std::string(kDataDirVariable), folder.string());
  const Status saved = save_pending_challenge("c");
  ASSERT_FALSE(saved);
  // The message names both the folder wanted and the path that stopped it, here the parent that is
  // a file.
  EXPECT_EQ(saved.error(), "The data folder " + folder.string() +
                               " cannot be made: " + (fixture.data / "a-file").string() +
                               ": Not a directory (os error 20)");
}

TEST_F(PendingChallengeTest, LastsNineHundredSecondsToTheNanosecond) {
  ASSERT_TRUE(save_pending_challenge("c"));
  fixture.session.clock->advance(900s);
  EXPECT_EQ(load_pending_challenge(), "c");  // the expiry itself is still valid
  fixture.session.clock->advance(1ns);
  EXPECT_EQ(load_pending_challenge(), std::nullopt);
  // The load that finds the challenge expired also removes its file.
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
}

TEST_F(PendingChallengeTest, AcceptsAnyOffsetAndIgnoresOtherMembers) {
  // 09:08:09+02:00 is 07:08:09 UTC, the fixture's now.
  write_file(fixture.challenge_file(),
             R"({"other":1,"expiresAt":"2024-05-06T09:08:09+02:00","challenge":"c"})");
  // Now equals the expiry, which still counts as valid; one millisecond more ends it.
  EXPECT_EQ(load_pending_challenge(), "c");
  fixture.session.clock->advance(1ms);
  EXPECT_EQ(load_pending_challenge(), std::nullopt);
}

TEST_F(PendingChallengeTest, ANewChallengeReplacesTheOld) {
  ASSERT_TRUE(save_pending_challenge("first"));
  ASSERT_TRUE(save_pending_challenge("second"));
  EXPECT_EQ(load_pending_challenge(), "second");
}

TEST_F(PendingChallengeTest, UnusableFilesCountAsAbsentAndStay) {
  // The readable expiries lie in 2099, so those cases fail for their shape or encoding and not for
  // their age.
  const std::string cases[] = {
      R"({"challenge":"c","expiresAt":"tomorrow"})",
      R"({"challenge":"c"})",
      R"({"challenge":5,"expiresAt":"2099-01-01T00:00:00Z"})",
      R"(["c","2099-01-01T00:00:00Z"])",
      "{\"challenge\":\"c\xff\",\"expiresAt\":\"2099-01-01T00:00:00Z\"}",
      "not json",
  };
  for (const std::string& text : cases) {
    write_file(fixture.challenge_file(), text);
    EXPECT_EQ(load_pending_challenge(), std::nullopt) << text;
    EXPECT_EQ(read_file(fixture.challenge_file()), text);
  }
}

TEST_F(PendingChallengeTest, ClearingIgnoresAMissingFile) {
  // No file exists yet, so this call has to get through without one.
  clear_pending_challenge();
  ASSERT_TRUE(save_pending_challenge("c"));
  clear_pending_challenge();
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
  EXPECT_EQ(load_pending_challenge(), std::nullopt);
}

}  // namespace
}  // namespace vo
