// Tokens through the real keyring (gnome-keyring on the test desktop of scripts/with-services).
// One test only: the entries are the program's own, so parallel tests would share them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "account/account_fixture.h"
#include "platform/linux/secrets/libsecret_store.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

bool keyring_expected() {
  const char* services = std::getenv("VO_TEST_SERVICES");
  const char* ci = std::getenv("CI");
  return (services != nullptr && std::string(services) == "1") ||
         (ci != nullptr && std::string(ci) == "true");
}

TEST(AccountKeyringTest, SignInSurvivesARestartAndSignOutRemovesEverything) {
  if (!keyring_expected()) {
    GTEST_SKIP() << "needs the D-Bus session with gnome-keyring of scripts/with-services";
  }
  test::AccountFixture fixture;
  fixture.install(std::make_shared<LibsecretStore>(10s));
  const std::string challenge = fixture.start_sign_in();
  ASSERT_TRUE(complete_sign_in(fixture.app(), test::signed_in_link(challenge)));
  EXPECT_TRUE(has_stored_tokens());
  EXPECT_EQ(load_refresh_token(), test::FakeAccountService::refresh_token_for(challenge));

  // A new run of the program: a new keyring connection finds the same entries.
  fixture.install(std::make_shared<LibsecretStore>(10s));
  EXPECT_EQ(get_session(), (AccountStatus{true, std::string(test::kFakeAccountEmail)}));
  EXPECT_EQ(load_access_token(), test::FakeAccountService::access_token_for(challenge));

  const AccountStatus reply = sign_out(fixture.app());
  EXPECT_EQ(reply, AccountStatus{});
  ASSERT_EQ(fixture.service.requests_to(test::kAccountLogoutPath).size(), 1u);
  EXPECT_EQ(
      fixture.service.requests_to(test::kAccountLogoutPath)[0].body,
      "{\"refreshToken\":\"" + test::FakeAccountService::refresh_token_for(challenge) + "\"}");
  EXPECT_FALSE(has_stored_tokens());
  EXPECT_EQ(get_session(), AccountStatus{});

  // An empty access token with no refresh token is no sign-in.
  ASSERT_TRUE(store_tokens("", "rt"));
  LibsecretStore direct(10s);
  ASSERT_TRUE(direct.remove(kCredentialService, kRefreshTokenUser));
  EXPECT_FALSE(has_stored_tokens());
  clear_stored_tokens();
}

}  // namespace
}  // namespace vo
