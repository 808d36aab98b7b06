/*
 * Checks which JSON bodies count as a start reply and as an exchange reply, and what comes out of
 * them. Each kind has a table of bodies run through one parameterised test, which compares only
 * success and, for a refused body, the error. The values are left to the two separate tests, so a
 * decoder that swapped two members would still pass the tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "account/account_replies.h"

namespace vo {
namespace {

// One row of either table. The name only labels a row in failure output: no name generator is
// given below, so the tests are numbered from 0 in row order, and a row put in the middle
// renumbers those after it.
struct ReplyCase {
  const char* name;
  const char* body;
  bool decodes;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
  *out << c.name;
}

class StartReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(StartReplyTest, NeedsTwoStrings) {
  const ReplyCase& c = GetParam();
  const Result<StartResp> start = decode_start_reply(c.body);
  EXPECT_EQ(start.has_value(), c.decodes);
  if (!start) {
    EXPECT_EQ(start.error(), kUndecodableBody);
  }
}

// A repeated member refuses the body instead of letting one value win, while unknown members and
// another member order do no harm. Empty strings count as present. The row with blanks is an
// ordinary literal, not a raw one, so that its line breaks are real characters.
INSTANTIATE_TEST_SUITE_P(
    Bodies, StartReplyTest,
    testing::Values(ReplyCase{"both", R"({"challenge":"c","loginUrl":"https://l"})", true},
                    ReplyCase{"extra members", R"({"loginUrl":"u","x":[1],"challenge":"c"})", true},
                    ReplyCase{"blanks around", " \n{\"challenge\":\"\",\"loginUrl\":\"\"}\r\n",
                              true},
                    ReplyCase{"no loginUrl", R"({"challenge":"c"})", false},
                    ReplyCase{"null challenge", R"({"challenge":null,"loginUrl":"u"})", false},
                    ReplyCase{"number challenge", R"({"challenge":7,"loginUrl":"u"})", false},
                    ReplyCase{"repeated challenge",
                              R"({"challenge":"a","challenge":"b","loginUrl":"u"})", false},
                    ReplyCase{"array", R"([{"challenge":"c","loginUrl":"u"}])", false},
                    ReplyCase{"not JSON", "<html>Bad gateway</html>", false},
                    ReplyCase{"trailing text", R"({"challenge":"c","loginUrl":"u"} x)", false},
                    ReplyCase{"empty", "", false}));

TEST(StartReplyTest, KeepsTheValuesByteForByte) {
  const Result<StartResp> start =
      decode_start_reply(R"({"challenge":" c\u00e9\"\\ ","loginUrl":"https://l/?a=1&b=2"})");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->challenge, " c\u00e9\"\\ ");
  EXPECT_EQ(start->loginUrl, "https://l/?a=1&b=2");
}

class ExchangeReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(ExchangeReplyTest, NeedsTokensAndTheUsersEmail) {
  const ReplyCase& c = GetParam();
  const Result<ExchangeResp> exchange = decode_exchange_reply(c.body);
  EXPECT_EQ(exchange.has_value(), c.decodes);
  if (!exchange) {
    EXPECT_EQ(exchange.error(), kUndecodableBody);
  }
}

// Both tokens and the email must be strings. The two names may be absent or null, but a name of
// another type refuses the whole reply, even with everything required in place.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ExchangeReplyTest,
    testing::Values(
        ReplyCase{
            "full",
            R"({"accessToken":"a","refreshToken":"r","user":{"email":"e","firstName":"F","lastName":"L"}})",
            true},
        ReplyCase{"first name null, no last name",
                  R"({"accessToken":"a","refreshToken":"r","user":{"email":"e","firstName":null}})",
                  true},
        ReplyCase{
            "extra members anywhere",
            R"({"user":{"id":5,"email":"e"},"expiresIn":3600,"accessToken":"a","refreshToken":"r"})",
            true},
        ReplyCase{"no user", R"({"accessToken":"a","refreshToken":"r"})", false},
        ReplyCase{"user null", R"({"accessToken":"a","refreshToken":"r","user":null})", false},
        ReplyCase{"user without email",
                  R"({"accessToken":"a","refreshToken":"r","user":{"firstName":"F"}})", false},
        ReplyCase{"email null", R"({"accessToken":"a","refreshToken":"r","user":{"email":null}})",
                  false},
        ReplyCase{"first name a number",
                  R"({"accessToken":"a","refreshToken":"r","user":{"email":"e","firstName":1}})",
                  false},
        ReplyCase{"last name an object",
                  R"({"accessToken":"a","refreshToken":"r","user":{"email":"e","lastName":{}}})",
                  false},
        ReplyCase{"no refresh token", R"({"accessToken":"a","user":{"email":"e"}})", false},
        ReplyCase{"access token null",
                  R"({"accessToken":null,"refreshToken":"r","user":{"email":"e"}})", false},
        ReplyCase{"not an object", R"("token")", false}));

TEST(ExchangeReplyTest, GivesTheTokensAndNames) {
  const Result<ExchangeResp> exchange = decode_exchange_reply(
      R"({"accessToken":"at","refreshToken":"rt","user":{"email":"ada@example.test","lastName":"L"}})");
  ASSERT_TRUE(exchange.has_value());
  EXPECT_EQ(exchange->accessToken, "at");
  EXPECT_EQ(exchange->refreshToken, "rt");
  EXPECT_EQ(exchange->user.email, "ada@example.test");
  // A missing name has to stay distinct from an empty one, hence nullopt.
  EXPECT_EQ(exchange->user.firstName, std::nullopt);
  EXPECT_EQ(exchange->user.lastName, "L");
}

}  // namespace
}  // namespace vo
