/*
 * Tests two layers of link handling: recognising the sign-in callback with its code and challenge,
 * and splitting a link with a custom scheme into host and path. Both run a table through a
 * parameterised test. The callback table also holds links that must be refused, with nullopt as
 * the expected result, whereas every row of the URL table has to parse. The schemes the URL parser
 * turns down are covered by a test of their own at the end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/account.h"
#include "account/deep_link_url.h"

namespace vo {
namespace {

// The link is a std::string because the rows at the size limit are put together at run time. An
// empty expected value means that the link must not be taken for a callback.
struct CallbackCase {
  const char* name;
  std::string link;
  std::optional<AuthCallback> expected;
};

void PrintTo(const CallbackCase& c, std::ostream* out) {
  *out << c.name;
}

class ParseAuthCallbackTest : public testing::TestWithParam<CallbackCase> {};

TEST_P(ParseAuthCallbackTest, RecognisesTheCallbackAndItsValues) {
  const CallbackCase& c = GetParam();
  const std::optional<AuthCallback> parsed = parse_auth_callback(c.link);
  // Has to be an ASSERT: it ends the test when only one side holds a value, so the block below may
  // read the expected value once it knows that there is a parsed one. The link is added to the
  // message because PrintTo shows only the row's name.
  ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.link;
  if (parsed) {
    EXPECT_EQ(parsed->code, c.expected->code);
    EXPECT_EQ(parsed->challenge, c.expected->challenge);
  }
}

// Exactly the longest value still accepted; the refused rows append a single x to go one byte
// over. The parentheses matter, as braces would select the constructor that takes a list of
// characters.
const std::string kLongValue(kMaxCallbackValueBytes, 'x');

// Values are split off at the first = and decoded afterwards, with + turned into a space before
// the percent escapes: a+b%2Bc gives "a b+c", while the other order would lose the real plus. In
// %E2%82A the bytes E2 82 begin a three-byte character that A cuts short, so they become one
// U+FFFD and A stays; FF and FE can't begin a character and give one each. A percent sign without
// two hex digits after it is kept. The scheme matches in any letter case but the host does not,
// which is why AUTH is refused.
INSTANTIATE_TEST_SUITE_P(
    Links, ParseAuthCallbackTest,
    testing::Values(
        CallbackCase{"plain", "velmora-ondrel://auth/callback?code=abc&challenge=xyz",
                     AuthCallback{"abc", "xyz"}},
        CallbackCase{"scheme in capitals is lower-cased",
                     "VELMORA-Ondrel://auth/callback?code=a&challenge=b", AuthCallback{"a", "b"}},
        CallbackCase{"longer path under /callback",
                     "velmora-ondrel://auth/callback/done?code=a&challenge=b",
                     AuthCallback{"a", "b"}},
        CallbackCase{"wrong scheme", "https://auth/callback?code=a&challenge=b", std::nullopt},
        CallbackCase{"another custom scheme", "velmora://auth/callback?code=a&challenge=b",
                     std::nullopt},
        CallbackCase{"missing code", "velmora-ondrel://auth/callback?challenge=b", std::nullopt},
        CallbackCase{"missing challenge", "velmora-ondrel://auth/callback?code=a", std::nullopt},
        CallbackCase{"no query", "velmora-ondrel://auth/callback", std::nullopt},
        CallbackCase{"empty values still count", "velmora-ondrel://auth/callback?code=&challenge",
                     AuthCallback{"", ""}},
        CallbackCase{"no slashes after the colon",
                     "velmora-ondrel:auth/callback?code=a&challenge=b", AuthCallback{"a", "b"}},
        CallbackCase{"one slash after the colon",
                     "velmora-ondrel:/auth/callback?code=a&challenge=b", AuthCallback{"a", "b"}},
        CallbackCase{"empty host, auth in the path",
                     "velmora-ondrel:///auth/callback?code=a&challenge=b", AuthCallback{"a", "b"}},
        CallbackCase{"empty host, callback alone in the path",
                     "velmora-ondrel:///callback?code=a&challenge=b", AuthCallback{"a", "b"}},
        CallbackCase{"only the query names auth/callback",
                     "velmora-ondrel://other/x?next=auth/callback&code=a&challenge=b",
                     AuthCallback{"a", "b"}},
        CallbackCase{"host callback with an empty path",
                     "velmora-ondrel://callback?code=a&challenge=b", std::nullopt},
        CallbackCase{"host auth in capitals keeps its case",
                     "velmora-ondrel://AUTH/callback?code=a&challenge=b", std::nullopt},
        CallbackCase{"other path", "velmora-ondrel://auth/settings?code=a&challenge=b",
                     std::nullopt},
        CallbackCase{"the last code and challenge count",
                     "velmora-ondrel://auth/callback?code=1&challenge=x&code=2&challenge=y",
                     AuthCallback{"2", "y"}},
        CallbackCase{"plus is a space, %2B a plus",
                     "velmora-ondrel://auth/callback?code=a+b%2Bc&challenge=%E2%9C%93+%3D",
                     AuthCallback{"a b+c", "\u2713 ="}},
        CallbackCase{"names are decoded too", "velmora-ondrel://auth/callback?co%64e=a&challenge=b",
                     AuthCallback{"a", "b"}},
        CallbackCase{
            "a value holding = keeps it",
            "velmora-ondrel://auth/callback?code=a=b&challenge=c==", AuthCallback{"a=b", "c=="}},
        CallbackCase{"malformed UTF-8 becomes U+FFFD per maximal subpart",
                     "velmora-ondrel://auth/callback?code=%E2%82A&challenge=%FF%FE",
                     AuthCallback{"\uFFFDA", "\uFFFD\uFFFD"}},
        CallbackCase{"a stray percent stays",
                     "velmora-ondrel://auth/callback?code=100%&challenge=%zz",
                     AuthCallback{"100%", "%zz"}},
        CallbackCase{"the fragment is no part of the query",
                     "velmora-ondrel://auth/callback?code=a&challenge=b#code=z",
                     AuthCallback{"a", "b"}},
        CallbackCase{"surrounding blanks and an inner line break are dropped",
                     "  velmora-ondrel://auth/call\nback?code=a&challenge=b\t\n",
                     AuthCallback{"a", "b"}},
        CallbackCase{"dot segments are resolved",
                     "velmora-ondrel://auth/x/../callback?code=a&challenge=b",
                     AuthCallback{"a", "b"}},
        CallbackCase{"user information before the host",
                     "velmora-ondrel://someone@auth/callback?code=a&challenge=b",
                     AuthCallback{"a", "b"}},
        CallbackCase{"a port", "velmora-ondrel://auth:8080/callback?code=a&challenge=b",
                     AuthCallback{"a", "b"}},
        CallbackCase{"a port out of range does not parse",
                     "velmora-ondrel://auth:99999/auth/callback?code=a&challenge=b", std::nullopt},
        CallbackCase{"an IPv6 host", "velmora-ondrel://[::1]/auth/callback?code=a&challenge=b",
                     AuthCallback{"a", "b"}},
        CallbackCase{"a bad IPv6 host does not parse",
                     "velmora-ondrel://[::g]/auth/callback?code=a&challenge=b", std::nullopt},
        CallbackCase{"a space in the host does not parse",
                     "velmora-ondrel://a b/auth/callback?code=a&challenge=b", std::nullopt},
        CallbackCase{"nothing after @ does not parse",
                     "velmora-ondrel://me@/auth/callback?code=a&challenge=b", std::nullopt},
        CallbackCase{"no scheme at all", "auth/callback?code=a&challenge=b", std::nullopt},
        CallbackCase{"empty text", "", std::nullopt},
        CallbackCase{"a code of 4 KiB",
                     "velmora-ondrel://auth/callback?code=" + kLongValue + "&challenge=b",
                     AuthCallback{kLongValue, "b"}},
        CallbackCase{"a code over 4 KiB is refused",
                     "velmora-ondrel://auth/callback?code=" + kLongValue + "x&challenge=b",
                     std::nullopt},
        CallbackCase{"a challenge over 4 KiB is refused",
                     "velmora-ondrel://auth/callback?code=a&challenge=" + kLongValue + "x",
                     std::nullopt}));

struct UrlCase {
  const char* name;
  const char* text;
  std::optional<std::string> host;
  std::string path;
};

void PrintTo(const UrlCase& c, std::ostream* out) {
  *out << c.name;
}

class DeepLinkUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(DeepLinkUrlTest, SplitsHostAndPathAsTheUrlStandardDoes) {
  const UrlCase& c = GetParam();
  const std::optional<DeepLinkUrl> url = parse_deep_link_url(c.text);
  // Stops before the dereferences below, so a text that is meant to be refused can't be a row of
  // this table.
  ASSERT_TRUE(url.has_value()) << c.text;
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->path, c.path);
}

// Dot segments count in encoded form too: in /a/%2E%2e/b/%2e/ the second segment removes a, the
// fourth is dropped and the closing slash remains, giving /b/. Going up from the root has no
// effect, so /../../a ends as /a. Non-ASCII text is escaped byte by byte from its UTF-8 form, in
// the host as well, where ä becomes %C3%A4 and not a Punycode name. A host keeps its capitals, and
// a missing path stays "" instead of becoming "/".
INSTANTIATE_TEST_SUITE_P(
    Urls, DeepLinkUrlTest,
    testing::Values(UrlCase{"host and path", "x-y://Auth/callback", "Auth", "/callback"},
                    UrlCase{"host alone", "x-y://auth", "auth", ""},
                    UrlCase{"host and a slash", "x-y://auth/", "auth", "/"},
                    UrlCase{"opaque path", "x-y:auth/callback?q", std::nullopt, "auth/callback"},
                    UrlCase{"path without authority", "x-y:/a/b", std::nullopt, "/a/b"},
                    UrlCase{"empty host", "x-y:///a", "", "/a"},
                    UrlCase{"double dot above the root", "x-y://h/../../a", "h", "/a"},
                    UrlCase{"encoded dot segments", "x-y://h/a/%2E%2e/b/%2e/", "h", "/b/"},
                    UrlCase{"spaces and non-ASCII in the path are encoded", "x-y://h/a b/\u00e9",
                            "h", "/a%20b/%C3%A9"},
                    UrlCase{"non-ASCII in the host is encoded", "x-y://\u00e4uth/x", "%C3%A4uth",
                            "/x"}));

// The URL standard gives schemes such as https and file host and path rules of their own, which
// the table above does not follow. The capitals in FILE make sure that the scheme is recognised in
// any letter case before it is refused.
TEST(DeepLinkUrlTest, SpecialSchemesAreNotParsedHere) {
  EXPECT_FALSE(parse_deep_link_url("https://auth/callback").has_value());
  EXPECT_FALSE(parse_deep_link_url("FILE:///tmp").has_value());
}

}  // namespace
}  // namespace vo
