/*
 * Checks signing out: the service is told when a refresh token is stored, and the local state is
 * cleared whether or not the service answers. sign_out removes the stored entries and the pending
 * challenge, cleans an older account file, then sends the session event and a toast. Two helpers
 * carry most tests, one putting a signed-in state in place and one checking that nothing of it is
 * left. The cleanup of the older file is also tested by itself, since it has to keep unrelated
 * members and leave unreadable files untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "account/account_fixture.h"
#include "account/sign_out.h"
#include "settings/page_events.h"
#include "support/file_text.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::kAccountLogoutPath;
using test::read_file;
using test::write_file;

// A signed-out status still has its email member, as null, so the page receives the same shape in
// both states.
constexpr std::string_view kSignedOutStatus = R"({"signedIn":false,"email":null})";

// Signed in as after a code exchange: both tokens, the e-mail and a pending challenge.
void sign_in_locally(test::AccountFixture& fixture) {
  fixture.secrets->put(kCredentialService, kAccessTokenUser, "at-1");
  // The quotes inside the token make the logout body prove that it is escaped as JSON.
  fixture.secrets->put(kCredentialService, kRefreshTokenUser, "rt \"1\"");
  fixture.secrets->put(kCredentialService, kAccountEmailUser, "ada@example.test");
  // A failed ASSERT returns from this helper alone; the calling test goes on and fails in its
  // later checks.
  ASSERT_TRUE(save_pending_challenge("c"));
}

void expect_signed_out(const test::AccountFixture& fixture, const AccountStatus& reply) {
  // A default AccountStatus is the signed-out one: false and no e-mail.
  EXPECT_EQ(reply, AccountStatus{});
  EXPECT_EQ(fixture.entry(kAccessTokenUser), std::nullopt);
  EXPECT_EQ(fixture.entry(kRefreshTokenUser), std::nullopt);
  EXPECT_EQ(fixture.entry(kAccountEmailUser), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
  EXPECT_EQ(get_session(), AccountStatus{});
  const auto events = fixture.session.events->events();
  // Exactly two, the session event first and the toast after it. A test that has caused other
  // events must clear them before it signs out. The ASSERT also guards the indexing below.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, kSessionEvent);
  EXPECT_EQ(events[0].payload, kSignedOutStatus);
  EXPECT_EQ(fixture.toasts(), std::vector<std::string>{"Signed out"});
}

TEST(AccountStatusTest, SerializesInItsFieldOrder) {
  EXPECT_EQ(serialize_account_status({}), kSignedOutStatus);
  // The quote in the address is escaped, so the status stays valid JSON for any stored text.
  EXPECT_EQ(serialize_account_status({true, "a\"b@example.test"}),
            R"({"signedIn":true,"email":"a\"b@example.test"})");
}

class SignOutTest : public testing::Test {
 protected:
  test::AccountFixture fixture;
};

TEST_F(SignOutTest, TellsTheServiceAndSignsOutLocally) {
  sign_in_locally(fixture);
  const AccountStatus reply = sign_out(fixture.app());

  const auto logouts = fixture.service.requests_to(kAccountLogoutPath);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].body, R"({"refreshToken":"rt \"1\""})");
  EXPECT_EQ(logouts[0].header("Content-Type"), "application/json");
  // The refresh token in the body is all that identifies the session to the service; no access
  // token goes along.
  EXPECT_FALSE(logouts[0].has_header("Authorization"));
  expect_signed_out(fixture, reply);
}

TEST_F(SignOutTest, WithoutARefreshTokenSendsNothing) {
  fixture.secrets->put(kCredentialService, kAccessTokenUser, "at-1");
  ASSERT_TRUE(save_pending_challenge("c"));
  const AccountStatus reply = sign_out(fixture.app());
  // Counts requests to every path, so nothing at all was sent. An access token alone does not
  // cause a logout call, yet it is still removed.
  EXPECT_EQ(fixture.service.http().request_count(), 0u);
  expect_signed_out(fixture, reply);
}

struct ServiceCase {
  const char* name;
  // Run after the local sign-in and just before the sign-out, to make the service misbehave in one
  // particular way.
  std::function<void(test::AccountFixture&)> arrange;
};

void PrintTo(const ServiceCase& c, std::ostream* out) {
  *out << c.name;
}

class SignOutServiceTest : public testing::TestWithParam<ServiceCase> {
 protected:
  test::AccountFixture fixture;
};

TEST_P(SignOutServiceTest, SignsOutLocallyWhateverTheServiceDoes) {
  sign_in_locally(fixture);
  GetParam().arrange(fixture);
  // The same checks as after a normal logout: a failed call changes neither the events nor the
  // toast.
  expect_signed_out(fixture, sign_out(fixture.app()));
}

// The two hanging cases shorten the time limit and install again before the sign-out, so a wait
// that does happen ends after 300 ms. The second sends part of a chunked body and then stalls, the
// others give an error status, a broken connection or no service at all.
INSTANTIATE_TEST_SUITE_P(
    Services, SignOutServiceTest,
    testing::Values(ServiceCase{"refusing",
                                [](test::AccountFixture& f) {
                                  f.service.enqueue(kAccountLogoutPath,
                                                    test::text_reply(500, "down"));
                                }},
                    ServiceCase{"hanging past the time limit",
                                [](test::AccountFixture& f) {
                                  f.limits.whole_request = 300ms;
                                  f.install();
                                  f.service.enqueue(kAccountLogoutPath,
                                                    test::stall_before_headers_reply());
                                }},
                    ServiceCase{"hanging in the middle of the body",
                                [](test::AccountFixture& f) {
                                  f.limits.whole_request = 300ms;
                                  f.install();
                                  test::FakeReply reply = test::text_reply(200, "partial");
                                  reply.framing = test::BodyFraming::chunked;  // never finished
                                  reply.end = test::ReplyEnd::stall;
                                  f.service.enqueue(kAccountLogoutPath, reply);
                                }},
                    ServiceCase{"resetting the connection",
                                [](test::AccountFixture& f) {
                                  f.service.enqueue(kAccountLogoutPath,
                                                    test::reset_before_headers_reply());
                                }},
                    ServiceCase{"absent", [](test::AccountFixture& f) { f.service.stop(); }}));

// The logout's reply is ignored, so none is waited for past its head: a body announced and never
// sent holds nothing up, whatever the status.
TEST_F(SignOutTest, TheLogoutReplyEndsWithItsHead) {
  for (const int status : {200, 503}) {
    SCOPED_TRACE(status);
    // The round before has signed out, so tokens and challenge are put back. Its events are
    // cleared as well, because expect_signed_out accepts two and no more.
    sign_in_locally(fixture);
    fixture.session.events->clear();
    fixture.service.enqueue(kAccountLogoutPath, test::stall_after_head_reply(status, 1000));
    const auto started_at = std::chrono::steady_clock::now();
    const AccountStatus reply = sign_out(fixture.app());
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, 1s);
    expect_signed_out(fixture, reply);
  }
  // Requests are not cleared between the rounds, so this is one logout for each status.
  EXPECT_EQ(fixture.service.requests_to(kAccountLogoutPath).size(), 2u);
}

TEST_F(SignOutTest, AKeyringThatCannotRemoveStillEndsSignedOut) {
  sign_in_locally(fixture);
  // Makes the removal of entries fail, so the checks of expect_signed_out that they are gone do
  // not apply and the rest is checked one by one.
  fixture.secrets->fail(test::ScriptedSecretStore::Operation::remove,
                        SecretStoreFailure::unavailable, "gone");
  // The reply says signed out even though the store refused: a keyring error is not passed on to
  // the caller.
  EXPECT_EQ(sign_out(fixture.app()), AccountStatus{});
  // Each entry was still asked for, the second after the first failed.
  EXPECT_EQ(fixture.secrets->calls(test::ScriptedSecretStore::Operation::remove), 3);
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
  EXPECT_EQ(fixture.sessions(), std::vector<std::string>{std::string(kSignedOutStatus)});
  EXPECT_EQ(fixture.toasts(), std::vector<std::string>{"Signed out"});
}

struct CleanupCase {
  const char* name;
  // Plain C text, so a case cannot contain a zero byte; the invalid UTF-8 byte is still possible.
  const char* before;
  // Nothing: the file is left exactly as it was.
  std::optional<std::string> after;
};

void PrintTo(const CleanupCase& c, std::ostream* out) {
  *out << c.name;
}

class AccountFileCleanupTest : public testing::TestWithParam<CleanupCase> {
 protected:
  test::AccountFixture fixture;
};

TEST_P(AccountFileCleanupTest, RemovesOnlyTheAccessTokenMembers) {
  const CleanupCase& c = GetParam();
  const std::filesystem::path file = fixture.data / kOlderAccountFileName;
  write_file(file, c.before);
  ::chmod(file.c_str(), 0644);
  sign_out_cleanup();
  // With no text given for after, the file is compared with what was written at the start.
  EXPECT_EQ(read_file(file), c.after.value_or(c.before));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mode tells a rewrite from no rewrite even where the text could be the same: the file
  // begins as 0644, a rewritten one is 0600, an untouched one keeps 0644.
  EXPECT_EQ(info.st_mode & 0777, c.after ? 0600u : 0644u);
}

// An object is always rewritten, indented by two spaces, sorted by name and without a final line
// break, even when it had no token to lose. Only accessToken and access_token at the top level go;
// refreshToken and a nested accessToken stay. With {"a":1,"a":2} the later value is kept. Anything
// that is not an object, or cannot be parsed, is left byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Files, AccountFileCleanupTest,
    testing::Values(
        CleanupCase{
            "token and other members",
            R"({"user":"ada","access_token":"at","refreshToken":"rt","b":{"z":1,"a":[true,null]}})",
            "{\n"
            "  \"b\": {\n"
            "    \"a\": [\n"
            "      true,\n"
            "      null\n"
            "    ],\n"
            "    \"z\": 1\n"
            "  },\n"
            "  \"refreshToken\": \"rt\",\n"
            "  \"user\": \"ada\"\n"
            "}"},
        CleanupCase{"both spellings", R"({"accessToken":"a","access_token":"b","keep":-2.5})",
                    "{\n  \"keep\": -2.5\n}"},
        CleanupCase{"neither member: rewritten sorted", R"({"b":1,"a":{},"c":[]})",
                    "{\n  \"a\": {},\n  \"b\": 1,\n  \"c\": []\n}"},
        CleanupCase{"only the token", R"({"accessToken":"a"})", "{}"},
        CleanupCase{"a repeated member: the later counts", R"({"a":1,"a":2,"accessToken":"x"})",
                    "{\n  \"a\": 2\n}"},
        CleanupCase{"nested token members stay", R"({"session":{"accessToken":"inner"}})",
                    "{\n  \"session\": {\n    \"accessToken\": \"inner\"\n  }\n}"},
        CleanupCase{"an array", R"([{"accessToken":"a"}])", std::nullopt},
        CleanupCase{"a string", R"("accessToken")", std::nullopt},
        CleanupCase{"not JSON", R"({"accessToken":)", std::nullopt},
        CleanupCase{"not UTF-8", "{\"accessToken\":\"\xff\"}", std::nullopt}));

// TEST_F works on this parameterized fixture as long as the test does not call GetParam, which
// aborts when there is no parameter.
TEST_F(AccountFileCleanupTest, CreatesNoFile) {
  sign_out_cleanup();
  EXPECT_FALSE(std::filesystem::exists(fixture.data / kOlderAccountFileName));
}

TEST_F(SignOutTest, CleansTheOlderAccountFile) {
  write_file(fixture.data / kOlderAccountFileName, R"({"accessToken":"old","email":"a@b"})");
  // No one is signed in here; the older file is cleaned by a sign-out all the same.
  sign_out(fixture.app());
  EXPECT_EQ(read_file(fixture.data / kOlderAccountFileName), "{\n  \"email\": \"a@b\"\n}");
}

// A rewrite killed mid-way leaves ".account.json.tmp-XXXXXX", holding the old tokens; the next
// rewrite removes those and nothing else.
TEST_F(AccountFileCleanupTest, LeftoversOfKilledRewritesGoAtTheNextOne) {
  const std::filesystem::path file = fixture.data / kOlderAccountFileName;
  // The rewrite needs a readable object to start from, and with its one member gone it leaves
  // "{}".
  write_file(file, R"({"accessToken":"old"})");
  write_file(fixture.data / ".account.json.tmp-a1B2c3", R"({"accessToken":"older"})");
  write_file(fixture.data / ".account.json.tmp-Zz9900", "");
  // Five characters after the dash instead of six, so this is not taken for a leftover.
  write_file(fixture.data / ".account.json.tmp-short", "keep");
  // The suffix fits but the name belongs to another file, whose leftovers are not this cleanup's
  // to remove.
  write_file(fixture.data / ".config.json.tmp-a1B2c3", "keep");
  sign_out_cleanup();
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_FALSE(std::filesystem::exists(fixture.data / ".account.json.tmp-a1B2c3"));
  EXPECT_FALSE(std::filesystem::exists(fixture.data / ".account.json.tmp-Zz9900"));
  EXPECT_TRUE(std::filesystem::exists(fixture.data / ".account.json.tmp-short"));
  EXPECT_TRUE(std::filesystem::exists(fixture.data / ".config.json.tmp-a1B2c3"));
}

}  // namespace
}  // namespace vo
