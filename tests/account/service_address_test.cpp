/*
 * Checks the two address rules of the account code: which base address requests go to, and which
 * sign-in addresses may be handed to the browser. Both are tables of named cases run through one
 * parameterized test each. The base comes from an environment variable, with a built-in address
 * when that is unset, blank or not UTF-8. The sign-in check takes the base as well, because plain
 * http is accepted only when the service and the sign-in page are both on a loopback host.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/account.h"
#include "account/service_address.h"
#include "support/fake_environment.h"

namespace vo {
namespace {

struct BaseCase {
  const char* name;
  // Nothing leaves the variable unset, which is a different case from a variable set to an empty
  // text.
  std::optional<std::string> value;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the name for a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const BaseCase& c, std::ostream* out) {
  *out << c.name;
}

class AccountApiBaseTest : public testing::TestWithParam<BaseCase> {};

TEST_P(AccountApiBaseTest, TakesTheVariableOrTheBuiltInAddress) {
  const BaseCase& c = GetParam();
  test::FakeEnvironment environment;
  if (c.value) environment.set(std::string(kAccountApiUrlVariable), *c.value);
  EXPECT_EQ(account_api_base_from(environment), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AccountApiBaseTest,
    testing::Values(
        BaseCase{"unset", std::nullopt, std::string(kDefaultAccountApiBase)},
        BaseCase{"empty", "", std::string(kDefaultAccountApiBase)},
        BaseCase{"three spaces", "   ", std::string(kDefaultAccountApiBase)},
        BaseCase{"only Unicode white space", "\u3000\u2003\n", std::string(kDefaultAccountApiBase)},
        BaseCase{"not valid UTF-8", "http://a\xff", std::string(kDefaultAccountApiBase)},
        BaseCase{"as given", "http://127.0.0.1:8080/api", "http://127.0.0.1:8080/api"},
        BaseCase{"trailing slashes removed", "https://accounts.test///", "https://accounts.test"},
        BaseCase{"surrounding blanks kept, slashes before them too", " https://a.test/ ",
                 " https://a.test/ "},
        BaseCase{"only slashes", "///", ""}));

// The parameterized suite is registered with the prefix "Values/", so this plain test can share
// its name.
TEST(AccountApiBaseTest, ReadsTheEnvironmentAtEveryCall) {
  // The test keeps its own pointer to the environment, so changes made after the services are
  // handed over are still seen by them.
  auto environment = std::make_shared<test::FakeEnvironment>();
  AccountServices services;
  services.environment = environment;
  set_account_services(std::move(services));
  EXPECT_EQ(account_api_base(), kDefaultAccountApiBase);
  environment->set(std::string(kAccountApiUrlVariable), "https://one.test/");
  EXPECT_EQ(account_api_base(), "https://one.test");
  environment->set(std::string(kAccountApiUrlVariable), "https://two.test");
  EXPECT_EQ(account_api_base(), "https://two.test");
  // The services are global to the process; emptying them keeps this environment from reaching
  // later tests.
  set_account_services({});
}

struct LoginCase {
  const char* name;
  const char* login_url;
  // The account service's own address, which decides whether an http login_url can be accepted at
  // all.
  const char* base;
  bool allowed;
};

void PrintTo(const LoginCase& c, std::ostream* out) {
  *out << c.name;
}

class LoginAddressTest : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginAddressTest, OnlyHttpsGoesToTheBrowser) {
  const LoginCase& c = GetParam();
  const Status checked = check_login_address(c.login_url, c.base);
  EXPECT_EQ(checked.has_value(), c.allowed);
  if (!checked) {
    // Each refusal gives this same text, whatever was wrong with the address.
    EXPECT_EQ(checked.error(), "the sign-in address is not an https address");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LoginAddressTest,
    testing::Values(
        LoginCase{"https", "https://login.test/desktop?c=1", "https://accounts.test", true},
        LoginCase{"https in capitals", "HTTPS://login.test/", "https://accounts.test", true},
        LoginCase{"http with a remote service", "http://login.test/", "https://accounts.test",
                  false},
        LoginCase{"http with a remote http service", "http://login.test/", "http://accounts.test",
                  false},
        LoginCase{"http with a loopback service", "http://127.0.0.1:9/login",
                  "http://127.0.0.1:4000", true},
        LoginCase{"http with localhost", "http://localhost/login", "http://LocalHost:4000/api",
                  true},
        LoginCase{"http with IPv6 loopback", "http://[::1]/login", "http://[::1]:4000", true},
        LoginCase{"a host that only starts like loopback", "http://x/", "http://127.0.0.1.test",
                  false},
        LoginCase{"a loopback name in the user information", "http://x/",
                  "http://127.0.0.1@evil.test", false},
        LoginCase{"http to another host from a loopback service", "http://evil.example/login",
                  "http://127.0.0.1:4000", false},
        LoginCase{"a login host that only starts like loopback", "http://127.0.0.1.evil.example/",
                  "http://127.0.0.1:4000", false},
        LoginCase{"a loopback name in the login's user information",
                  "http://127.0.0.1@evil.example/", "http://127.0.0.1:4000", false},
        LoginCase{"a backslash before a loopback name", "http://evil.example\\@127.0.0.1/",
                  "http://127.0.0.1:4000", false},
        LoginCase{"http to a loopback host from a remote service", "http://127.0.0.1/login",
                  "https://accounts.test", false},
        LoginCase{"another loopback address", "http://127.8.9.10:80/", "http://localhost", true},
        // Read as octal by browsers and libcurl: 87.0.0.0.
        LoginCase{"a part with a leading zero", "http://0127.0.0.0:40/", "http://127.0.0.1:4000",
                  false},
        LoginCase{"no host", "http://", "http://127.0.0.1:4000", false},
        LoginCase{"a script address", "javascript:alert(1)", "https://accounts.test", false},
        LoginCase{"a file", "file:///etc/passwd", "https://accounts.test", false},
        LoginCase{"an option for the opener", "--help", "https://accounts.test", false},
        LoginCase{"a line break", "https://login.test/\nx", "https://accounts.test", false},
        LoginCase{"a space", "https://login.test/a b", "https://accounts.test", false},
        LoginCase{"scheme alone", "https://", "https://accounts.test", false},
        LoginCase{"empty", "", "https://accounts.test", false}));

}  // namespace
}  // namespace vo
