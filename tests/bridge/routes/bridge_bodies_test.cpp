// What the route layer accepts as a JSON content type, and how it decodes the /events query.

#include "bridge/routes/bridge_bodies.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// Checks two pure functions with tables, without a server. The content type is matched without
// regard to case or parameters, and the subtype must be `json` or end in `+json`; the query
// decoder yields the token, nothing when it is absent, or a 400 reply.
TEST(JsonContentType, Table) {
  const std::pair<std::optional<std::string_view>, bool> rows[] = {
      {"application/json", true},
      {"Application/JSON", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=UTF-8", true},
      {"application/problem+json", true},
      {"application/vnd.api+JSON; q=1", true},
      {std::nullopt, false},
      {"", false},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/json+x", false},
      {"application/", false},
      {"application", false},
      {"application/ json", false},
      {"json", false},
  };
  for (const auto& [type, json] : rows) {
    EXPECT_EQ(is_json_content_type(type), json) << type.value_or("<none>");
  }
}

TEST(EventsQuery, Table) {
  struct Row {
    const char* query;
    std::optional<std::string> token;
  };
  // Names and values are both decoded, so "to%6Ben" is `token` and "a+b%2Bc" becomes "a b+c".
  // Broken escapes such as "%zz" stay as written.
  const Row rows[] = {
      {"", std::nullopt},
      {"token=vo_abc", "vo_abc"},
      {"a=1&token=vo_abc&b", "vo_abc"},
      {"token=", ""},
      {"token", ""},
      {"token=a+b%2Bc", "a b+c"},
      {"to%6Ben=x", "x"},
      {"token=100%", "100%"},
      {"token=%zz", "%zz"},
      {"&&token=x&&", "x"},
      {"tokens=x", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    auto decoded = decode_events_query(row.query);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->token, row.token);
  }
  // Repeats are counted after decoding: "tok%65n" is a second `token`, and equal values do not
  // excuse it.
  for (const char* twice : {"token=a&token=a", "token=a&tok%65n=b", "token&token"}) {
    SCOPED_TRACE(twice);
    auto decoded = decode_events_query(twice);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().status, 400u);
    EXPECT_EQ(decoded.error().body, "Failed to deserialize query string: duplicate field `token`");
  }
}

}  // namespace
}  // namespace vo
