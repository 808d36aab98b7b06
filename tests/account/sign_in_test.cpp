/*
 * Runs desktop sign-in from start to finish against a fake account service. Starting asks the
 * service for a challenge, saves it and opens the login page; completing takes a callback link,
 * compares its challenge with the saved one, exchanges the code for tokens, stores them and
 * announces the session. The saved challenge ties the two halves together: success removes it,
 * while a failed exchange or a failed store leaves it in place. The fixture holds the service,
 * browser, secret store, clock and event recorder that the tests set up and inspect. Work for the
 * main thread runs only when a test pumps it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/sign_in.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::FakeAccountService;
using test::kAccountExchangePath;
using test::kAccountStartPath;

// One text serves for a challenge that is wrong, expired or no longer pending, so the user sees
// the same advice in each case.
constexpr std::string_view kMismatch = "Sign-in challenge mismatch \u2014 try Sign in again";
constexpr std::string_view kFinishInBrowser = "Complete sign-in in your browser\u2026";

// What the account service must see of every request: JSON, and nothing of ours beyond it.
void expect_plain_json_request(const test::RecordedRequest& request, std::string_view body) {
  // The body is compared as text, so the order of its members and the absence of spaces count too.
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_FALSE(request.has_header("Authorization"));
  EXPECT_FALSE(request.has_header("Cookie"));
}

class SignInTest : public testing::Test {
 protected:
  test::AccountFixture fixture;
};

TEST_F(SignInTest, StartAsksForAChallengeRemembersItAndOpensTheLoginPage) {
  ASSERT_TRUE(start_desktop_sign_in(fixture.app()));

  const auto starts = fixture.service.requests_to(kAccountStartPath);
  ASSERT_EQ(starts.size(), 1u);
  expect_plain_json_request(starts[0], "{}");
  // The fake numbers its challenges, and a fresh fixture's first start receives number 1.
  const std::string challenge = FakeAccountService::challenge_number(1);
  EXPECT_EQ(load_pending_challenge(), challenge);
  EXPECT_EQ(fixture.browser->opened(),
            std::vector<std::string>{FakeAccountService::login_url_for(challenge)});
  // The toast follows the opening of the browser; when that fails, no toast is sent.
  EXPECT_EQ(fixture.toasts(), std::vector<std::string>{std::string(kFinishInBrowser)});
}

struct StartFailureCase {
  const char* name;
  // Queued for the start path, where it takes the place of the fake's usual answer.
  test::FakeReply reply;
  std::string error;
};

void PrintTo(const StartFailureCase& c, std::ostream* out) {
  *out << c.name;
}

class StartFailureTest : public testing::TestWithParam<StartFailureCase> {
 protected:
  test::AccountFixture fixture;
};

TEST_P(StartFailureTest, LeavesNothingPendingAndOpensNothing) {
  fixture.service.enqueue(kAccountStartPath, GetParam().reply);
  const Status started = start_desktop_sign_in(fixture.app());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), GetParam().error);
  // The challenge is saved only after a reply has been accepted and decoded, so these failures
  // have nothing to clean up.
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
  EXPECT_TRUE(fixture.browser->opened().empty());
  EXPECT_TRUE(fixture.session.events->events().empty());
}

// The 503 case carries a complete, valid start body, which shows that the status is judged before
// the body is looked at. A 200 with a missing member or with HTML passes the status check and
// fails in decoding, so its error carries no status. Code 599 has no standard phrase, and the
// placeholder stands where the phrase would be.
INSTANTIATE_TEST_SUITE_P(
    Replies, StartFailureTest,
    testing::Values(
        StartFailureCase{"unavailable, whatever the body",
                         test::json_reply(503, test::start_reply_body("c", "https://l")),
                         "Sign-in start failed (503 Service Unavailable)"},
        StartFailureCase{"not found", test::text_reply(404, "no"),
                         "Sign-in start failed (404 Not Found)"},
        StartFailureCase{"a code without a phrase", test::text_reply(599, ""),
                         "Sign-in start failed (599 <unknown status code>)"},
        StartFailureCase{"no login address", test::json_reply(200, R"({"challenge":"c"})"),
                         "error decoding response body"},
        StartFailureCase{"not JSON", test::text_reply(200, "<html>"),
                         "error decoding response body"}));

// The body of a refused start is not read, so a body that never comes is not waited for.
TEST_F(SignInTest, ARefusedStartEndsWithItsHead) {
  fixture.service.enqueue(kAccountStartPath, test::stall_after_head_reply(503, 1000));
  // Real time is measured here, not the fixture's clock, because the wait under test would happen
  // on a real connection.
  const auto started_at = std::chrono::steady_clock::now();
  const Status started = start_desktop_sign_in(fixture.app());
  const auto took = std::chrono::steady_clock::now() - started_at;
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Sign-in start failed (503 Service Unavailable)");
  EXPECT_LT(took, 1s);
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
  EXPECT_TRUE(fixture.browser->opened().empty());
}

struct LoginAddressCase {
  const char* name;
  std::string login_url;
  bool opened;
};

// The fake service is reached over http on 127.0.0.1: an http sign-in page is opened only on
// this machine too.
TEST_F(SignInTest, AnHttpLoginPageIsOpenedOnlyOnALoopbackHost) {
  // The fake's port is known only once it runs, so the cases are built inside the test instead of
  // in a parameter table.
  const std::string port = std::to_string(fixture.service.http().port());
  const LoginAddressCase cases[] = {
      {"another host", "http://evil.example/login", false},
      {"a host that starts like loopback", "http://127.0.0.1.evil.example/", false},
      {"loopback as user information", "http://127.0.0.1@evil.example/", false},
      {"the service's own host", "http://127.0.0.1:" + port + "/login", true},
      {"localhost", "http://localhost:" + port + "/login", true},
  };
  for (const LoginAddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One fixture serves the whole loop and its browser keeps adding to its list, so each round is
    // compared with the list as it stood before. The events are cleared for the same reason.
    const std::vector<std::string> opened_before = fixture.browser->opened();
    fixture.session.events->clear();
    fixture.service.enqueue(kAccountStartPath,
                            test::json_reply(200, test::start_reply_body("c", c.login_url)));
    const Status started = start_desktop_sign_in(fixture.app());
    if (c.opened) {
      // GoogleTest evaluates the streamed part only on failure, so error() is not called on a
      // successful status.
      EXPECT_TRUE(started) << started.error();
      std::vector<std::string> opened = opened_before;
      opened.push_back(c.login_url);
      EXPECT_EQ(fixture.browser->opened(), opened);
      EXPECT_EQ(fixture.toasts(), std::vector<std::string>{std::string(kFinishInBrowser)});
    } else {
      ASSERT_FALSE(started);
      // The first part comes from the start of the sign-in, the rest is the message of
      // check_login_address.
      EXPECT_EQ(started.error(),
                "Could not open browser: the sign-in address is not an https address");
      EXPECT_EQ(fixture.browser->opened(), opened_before);
      EXPECT_TRUE(fixture.toasts().empty());
    }
  }
}

TEST_F(SignInTest, AnyStatusFrom200To299IsASuccess) {
  fixture.service.enqueue(kAccountStartPath,
                          test::json_reply(201, test::start_reply_body("c201", "https://l/201")));
  // The reply is a 201, so a check for exactly 200 would refuse it.
  ASSERT_TRUE(start_desktop_sign_in(fixture.app()));
  EXPECT_EQ(load_pending_challenge(), "c201");
}

TEST_F(SignInTest, StartWithoutTheServiceNamesTheAddress) {
  const std::string base = fixture.service.base_url();
  // With the service stopped there is no reply at all, so this error gives the address tried
  // instead of a status.
  fixture.service.stop();
  const Status started = start_desktop_sign_in(fixture.app());
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("Could not reach Velmora Ondrel API (" + base + "): "))
      << started.error();
  // The fixed text around the address is 39 characters long, 36 before it and 3 after, so passing
  // this check takes at least two characters of description.
  EXPECT_GT(started.error().size(), base.size() + 40);  // the client's own description follows
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
}

TEST_F(SignInTest, AnAddressOfOnlySlashesIsEmptyAndUnreachable) {
  // The base loses its slashes and becomes empty, which shows as "()" in the message. There is no
  // falling back to the built-in address, so no request goes to the real service.
  fixture.environment->set(std::string(kAccountApiUrlVariable), "///");
  const Status started = start_desktop_sign_in(fixture.app());
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("Could not reach Velmora Ondrel API (): "))
      << started.error();
}

TEST_F(SignInTest, AStartThatHangsEndsAtTheTimeLimit) {
  // The limit is set before install() is called, so that the services put in place work with the
  // short one.
  fixture.limits.whole_request = 300ms;
  fixture.install();
  fixture.service.enqueue(kAccountStartPath, test::stall_before_headers_reply());
  const Status started = start_desktop_sign_in(fixture.app());
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("Could not reach Velmora Ondrel API ("))
      << started.error();
  // The words around the reason belong to the HTTP client, so only this part of them is relied on.
  EXPECT_NE(started.error().find("timed out"), std::string::npos) << started.error();
}

TEST_F(SignInTest, ABrowserThatFailsLeavesTheChallengePending) {
  fixture.browser->fail_with("no handler for https");
  const Status started = start_desktop_sign_in(fixture.app());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Could not open browser: no handler for https");
  // The challenge is saved before the browser is tried, so a browser failure does not undo it.
  // This differs from a refused start, which leaves no file.
  EXPECT_EQ(load_pending_challenge(), FakeAccountService::challenge_number(1));
  EXPECT_TRUE(fixture.toasts().empty());
}

TEST_F(SignInTest, ALoginAddressThatIsNotHttpsIsNeverOpened) {
  // The reply is well formed, so the start gets as far as the address check and is stopped there,
  // before the browser is called.
  fixture.service.enqueue(kAccountStartPath,
                          test::json_reply(200, test::start_reply_body("c", "file:///etc/passwd")));
  const Status started = start_desktop_sign_in(fixture.app());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Could not open browser: the sign-in address is not an https address");
  EXPECT_TRUE(fixture.browser->opened().empty());
}

TEST_F(SignInTest, ACallbackCompletesTheSignIn) {
  const std::string challenge = fixture.start_sign_in();
  // Drops the toast of the start, so that the lists below hold what completing the sign-in sent
  // and nothing else.
  fixture.session.events->clear();

  ASSERT_TRUE(complete_sign_in(fixture.app(), test::signed_in_link(challenge)));

  const auto exchanges = fixture.service.requests_to(kAccountExchangePath);
  ASSERT_EQ(exchanges.size(), 1u);
  // Challenge first, then code; the code is the one the fake ties to this challenge.
  expect_plain_json_request(exchanges[0], "{\"challenge\":\"" + challenge + "\",\"code\":\"" +
                                              FakeAccountService::code_for(challenge) + "\"}");
  EXPECT_EQ(fixture.entry(kAccessTokenUser), FakeAccountService::access_token_for(challenge));
  EXPECT_EQ(fixture.entry(kRefreshTokenUser), FakeAccountService::refresh_token_for(challenge));
  // A used challenge is removed, which is what makes a second use of the same link fail.
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
  // The session event is sent once and carries the same status that get_session reports below.
  EXPECT_EQ(fixture.sessions(),
            std::vector<std::string>{R"({"signedIn":true,"email":"ada@example.test"})"});
  EXPECT_EQ(fixture.toasts(), std::vector<std::string>{"Signed in as ada@example.test"});
  EXPECT_EQ(get_session(), (AccountStatus{true, "ada@example.test"}));

  // The window is shown on the main thread.
  EXPECT_EQ(fixture.windows->shown(), 0);
  fixture.session.main_thread->run_pending();
  EXPECT_EQ(fixture.windows->shown(), 1);
}

TEST_F(SignInTest, NoMainWindowIsSkipped) {
  // The false makes a recorder without a main window. It has to be installed again, since the
  // services were already set up with the first one.
  fixture.windows = std::make_shared<test::RecordingWebWindows>(false);
  fixture.install();
  const std::string challenge = fixture.start_sign_in();
  // The tokens matter more than the window: a missing one does not turn the sign-in into a
  // failure.
  ASSERT_TRUE(complete_sign_in(fixture.app(), test::signed_in_link(challenge)));
  fixture.session.main_thread->run_pending();
  EXPECT_EQ(fixture.windows->shown(), 0);
}

struct CallbackCase {
  const char* name;
  // The link for the challenge of the sign-in started.
  std::function<std::string(const std::string& challenge)> link;
  // Added to the fixture's clock, so sixteen minutes cost no real time.
  std::chrono::seconds wait_before;
  std::optional<std::string> error;  // nothing: ignored silently
  // Whether a request reached the exchange path; a link refused or ignored must send none.
  bool exchanged;
};

void PrintTo(const CallbackCase& c, std::ostream* out) {
  *out << c.name;
}

class CallbackTest : public testing::TestWithParam<CallbackCase> {
 protected:
  test::AccountFixture fixture;
};

TEST_P(CallbackTest, IsCheckedBeforeAnythingIsSent) {
  const CallbackCase& c = GetParam();
  const std::string challenge = fixture.start_sign_in();
  fixture.session.events->clear();
  fixture.session.clock->advance(c.wait_before);

  const Status completed = complete_sign_in(fixture.app(), c.link(challenge));
  // A link that is ignored counts as success, since nothing went wrong that the user should hear
  // of.
  EXPECT_EQ(completed.has_value(), !c.error.has_value());
  if (!completed && c.error) {
    EXPECT_EQ(completed.error(), *c.error);
  }
  EXPECT_EQ(fixture.service.requests_to(kAccountExchangePath).size(), c.exchanged ? 1u : 0u);
  // Skipped by the "valid" case alone, which does store a token and send events.
  if (c.error || !c.exchanged) {
    EXPECT_TRUE(fixture.session.events->events().empty());
    EXPECT_EQ(fixture.entry(kAccessTokenUser), std::nullopt);
  }
}

// Two outcomes without an exchange are kept apart. A link that is not a complete callback, by its
// scheme, its host or a missing code, is ignored silently even though its challenge is right. A
// complete callback whose challenge does not match, or has outlived its 900 seconds, is an error.
// Sixteen minutes are 960 seconds, so the last case is past the limit although its link is
// otherwise correct.
INSTANTIATE_TEST_SUITE_P(
    Links, CallbackTest,
    testing::Values(
        CallbackCase{"valid", [](const std::string& ch) { return test::signed_in_link(ch); }, 0s,
                     std::nullopt, true},
        CallbackCase{"wrong scheme",
                     [](const std::string& ch) {
                       return "https://auth/callback?code=c&challenge=" + test::form_encode(ch);
                     },
                     0s, std::nullopt, false},
        CallbackCase{"host in capitals",
                     [](const std::string& ch) {
                       return "velmora-ondrel://AUTH/callback?code=c&challenge=" +
                              test::form_encode(ch);
                     },
                     0s, std::nullopt, false},
        CallbackCase{"missing code",
                     [](const std::string& ch) {
                       return "velmora-ondrel://auth/callback?challenge=" + test::form_encode(ch);
                     },
                     0s, std::nullopt, false},
        CallbackCase{"wrong challenge",
                     [](const std::string& ch) {
                       return test::callback_link(FakeAccountService::code_for(ch), ch + "x");
                     },
                     0s, std::string(kMismatch), false},
        CallbackCase{"challenge differing in its last byte",
                     [](const std::string& ch) {
                       std::string other = ch;
                       // Swaps the last character for one that surely differs: an "a" becomes "b",
                       // anything else becomes "a". The length stays the same, so only a
                       // comparison that reaches the end can notice.
                       other.back() = other.back() == 'a' ? 'b' : 'a';
                       return test::callback_link("c", other);
                     },
                     0s, std::string(kMismatch), false},
        CallbackCase{"expired after 16 minutes",
                     [](const std::string& ch) { return test::signed_in_link(ch); }, 16min,
                     std::string(kMismatch), false}));

TEST_F(SignInTest, AnExpiredChallengeFileIsDeletedOnTheWay) {
  const std::string challenge = fixture.start_sign_in();
  fixture.session.clock->advance(16min);
  // The link is the right one and fails for its age alone; looking up the pending challenge is
  // what deletes the file.
  EXPECT_FALSE(complete_sign_in(fixture.app(), test::signed_in_link(challenge)));
  EXPECT_FALSE(std::filesystem::exists(fixture.challenge_file()));
}

TEST_F(SignInTest, TheSameLinkAgainAfterSuccessIsAMismatch) {
  const std::string challenge = fixture.start_sign_in();
  const std::string link = test::signed_in_link(challenge);
  ASSERT_TRUE(complete_sign_in(fixture.app(), link));
  // The first completion removed the challenge, so there is nothing left to match and the code is
  // not sent a second time.
  const Status again = complete_sign_in(fixture.app(), link);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kMismatch);
  EXPECT_EQ(fixture.service.requests_to(kAccountExchangePath).size(), 1u);
}

TEST_F(SignInTest, ASecondStartReplacesTheFirstChallenge) {
  const std::string first = fixture.start_sign_in();
  const std::string second = fixture.start_sign_in();
  // The file holds one challenge, so the second start has overwritten the first. The mismatch
  // leaves the file alone, and the second link can still be completed afterwards.
  const Status completed = complete_sign_in(fixture.app(), test::signed_in_link(first));
  ASSERT_FALSE(completed);
  EXPECT_EQ(completed.error(), kMismatch);
  EXPECT_TRUE(complete_sign_in(fixture.app(), test::signed_in_link(second)));
}

struct ExchangeCase {
  const char* name;
  test::FakeReply reply;
  std::string error;
};

void PrintTo(const ExchangeCase& c, std::ostream* out) {
  *out << c.name;
}

class ExchangeFailureTest : public testing::TestWithParam<ExchangeCase> {
 protected:
  test::AccountFixture fixture;
};

TEST_P(ExchangeFailureTest, StoresNothingAndKeepsTheChallenge) {
  const std::string challenge = fixture.start_sign_in();
  fixture.session.events->clear();
  fixture.service.enqueue(kAccountExchangePath, GetParam().reply);

  const Status completed = complete_sign_in(fixture.app(), test::signed_in_link(challenge));
  ASSERT_FALSE(completed);
  // The text depends on where the exchange stopped: a refusal gives the status and the body, a 200
  // that cannot be decoded gives the decoding error alone.
  EXPECT_EQ(completed.error(), GetParam().error);
  EXPECT_EQ(fixture.entry(kAccessTokenUser), std::nullopt);
  // The challenge is given up only after the tokens are stored, so it outlasts a failed exchange.
  EXPECT_EQ(load_pending_challenge(), challenge);
  EXPECT_TRUE(fixture.session.events->events().empty());
}

test::FakeReply latin1_reply() {
  // The byte E9 is é in ISO-8859-1 but is not valid UTF-8 on its own. The expected error holds the
  // two-byte UTF-8 form, so the body has to be converted by the charset its header names.
  test::FakeReply reply = test::text_reply(401, "code expir\xe9");
  // Assigning the list replaces the headers of text_reply, so this is the one content type sent.
  reply.headers = {{"Content-Type", "text/plain; charset=iso-8859-1"}};
  return reply;
}

// The body is added even when it is empty, which leaves the colon and the space at the end of the
// 500 case.
INSTANTIATE_TEST_SUITE_P(
    Replies, ExchangeFailureTest,
    testing::Values(
        ExchangeCase{"refused with a text", test::text_reply(400, "invalid code"),
                     "Exchange failed (400 Bad Request): invalid code"},
        ExchangeCase{"refused in another charset", latin1_reply(),
                     "Exchange failed (401 Unauthorized): code expir\u00e9"},
        ExchangeCase{"refused with an empty body", test::text_reply(500, ""),
                     "Exchange failed (500 Internal Server Error): "},
        ExchangeCase{"no user", test::json_reply(200, R"({"accessToken":"a","refreshToken":"r"})"),
                     "error decoding response body"},
        ExchangeCase{"not JSON", test::text_reply(200, "ok"), "error decoding response body"}));

TEST_F(SignInTest, AUserWithANullFirstNameAndNoLastNameSignsIn) {
  const std::string challenge = fixture.start_sign_in();
  // A first name that is null and a last name that is absent are both accepted; the e-mail is what
  // the session reports.
  fixture.service.enqueue(
      kAccountExchangePath,
      test::json_reply(
          200,
          R"({"accessToken":"at","refreshToken":"rt","user":{"email":"b@example.test","firstName":null}})"));
  ASSERT_TRUE(complete_sign_in(fixture.app(), test::signed_in_link(challenge)));
  EXPECT_EQ(get_session(), (AccountStatus{true, "b@example.test"}));
}

TEST_F(SignInTest, AnExchangeWithoutTheServiceSaysSo) {
  const std::string challenge = fixture.start_sign_in();
  fixture.service.stop();
  const Status completed = complete_sign_in(fixture.app(), test::signed_in_link(challenge));
  ASSERT_FALSE(completed);
  // Without a reply there is no status to put in brackets, so the client's description follows the
  // colon directly.
  EXPECT_TRUE(completed.error().starts_with("Exchange failed: ")) << completed.error();
  EXPECT_EQ(load_pending_challenge(), challenge);
}

TEST_F(SignInTest, AKeyringThatCannotBeUsedStoresNothing) {
  const std::string challenge = fixture.start_sign_in();
  // Done after the start, so the sign-in gets as far as the exchange and fails on the secret
  // store.
  fixture.secrets->make_unreachable();
  const Status completed = complete_sign_in(fixture.app(), test::signed_in_link(challenge));
  ASSERT_FALSE(completed);
  EXPECT_EQ(completed.error(), std::string("Credential store unavailable: ") +
                                   test::ScriptedSecretStore::kNoServiceMessage);
  EXPECT_EQ(load_pending_challenge(), challenge);
}

TEST_F(SignInTest, ARefusedRefreshTokenKeepsTheAccessTokenAndTheChallenge) {
  const std::string challenge = fixture.start_sign_in();
  // The access token goes in first; then the collection is locked.
  struct LockAfterFirst : test::ScriptedSecretStore {
    SecretResult<void> set(std::string_view service, std::string_view user,
                           std::string_view secret) override {
      // Stores first and sets up the failure afterwards. In the other order the access token
      // itself would be refused and the half-stored state under test would not arise.
      auto stored = ScriptedSecretStore::set(service, user, secret);
      fail(Operation::set, SecretStoreFailure::refused,
           "Cannot create an item in a locked collection");
      return stored;
    }
  };
  auto store = std::make_shared<LockAfterFirst>();
  // Installed after the start; the saved challenge is in a file and so is still there for the new
  // store.
  fixture.install(store);
  const Status completed = complete_sign_in(fixture.app(), test::signed_in_link(challenge));
  ASSERT_FALSE(completed);
  EXPECT_EQ(completed.error(),
            "Could not save refresh token: Cannot create an item in a locked collection");
  // Read from this store directly, since it is the one the tokens went to. The access token is not
  // taken back when the refresh token fails.
  EXPECT_EQ(store->entry(kCredentialService, kAccessTokenUser),
            FakeAccountService::access_token_for(challenge));
  EXPECT_EQ(store->entry(kCredentialService, kRefreshTokenUser), std::nullopt);
  EXPECT_EQ(load_pending_challenge(), challenge);
}

TEST_F(SignInTest, LinksAreCompletedInTurnAndEachFailureIsToasted) {
  const std::string challenge = fixture.start_sign_in();
  fixture.session.events->clear();
  // Four links give two toasts. The wrong challenge is reported, the settings link and the text
  // that is no link pass silently, and the last one signs in. It can do so because the mismatch
  // before it left the pending challenge in place.
  complete_sign_in_links(fixture.app(),
                         {test::callback_link("c", "not-it"), "velmora-ondrel://settings",
                          "not a link at all", test::signed_in_link(challenge)});
  EXPECT_EQ(fixture.toasts(),
            (std::vector<std::string>{std::string(kMismatch), "Signed in as ada@example.test"}));
}

TEST_F(SignInTest, TheLaunchTaskRunsOnItsOwnThread) {
  const std::string challenge = fixture.start_sign_in();
  // Returns without a status, so the test has to watch for an effect of the work instead.
  complete_sign_in_from_launch(fixture.app(), {test::signed_in_link(challenge)});
  // Done once the main window's show, posted last, has run.
  EXPECT_TRUE(
      fixture.session.main_thread->run_until([&] { return fixture.windows->shown() == 1; }));
  EXPECT_TRUE(has_stored_tokens());
}

TEST_F(SignInTest, TheSecondInstanceTaskRunsOnItsOwnThread) {
  const std::string challenge = fixture.start_sign_in();
  complete_sign_in_from_second_instance(fixture.app(), {test::signed_in_link(challenge)});
  EXPECT_TRUE(
      fixture.session.main_thread->run_until([&] { return fixture.windows->shown() == 1; }));
  EXPECT_TRUE(has_stored_tokens());
}

}  // namespace
}  // namespace vo
