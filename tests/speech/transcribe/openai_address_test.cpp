/*
 * Checks how a base address given by the user is normalised or refused, and that a request then
 * reaches the intended path. The first test works on strings alone, through a lookup function that
 * stands in for the environment. The second sends requests to a fake loopback server and compares
 * the path it recorded with the path asked for.
 */
#include "speech/transcribe/openai_address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/fake_openai_service.h"
#include "support/loopback_http_client.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// The rows expect outer white space and trailing slashes to go, and then one lower-case /v1 path
// segment: /v1/v1 keeps its first, while /V1, /v10 and a host called v1 stay. The scheme is
// matched without regard to case but kept as typed.
TEST(OpenAiAddressTest, BaseAddressComesFromTheEnvironment) {
  const struct {
    std::optional<std::string> value;
    std::optional<std::string> base_url;  // empty: refused
  } cases[] = {
      {std::nullopt, "https://api.openai.com"},
      {"", "https://api.openai.com"},
      {"  ", "https://api.openai.com"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {" HTTPS://llm.example.test/openai// ", "HTTPS://llm.example.test/openai"},
      // The API's version, as servers that speak it give their address, is the paths' own.
      {"http://127.0.0.1:8000/v1", "http://127.0.0.1:8000"},
      {"http://127.0.0.1:8000/v1/", "http://127.0.0.1:8000"},
      {"https://llm.example.test/openai/v1//", "https://llm.example.test/openai"},
      {"http://127.0.0.1:8000//v1", "http://127.0.0.1:8000"},
      {"http://127.0.0.1:8000/v1/v1", "http://127.0.0.1:8000/v1"},
      {"http://127.0.0.1:8000/v10", "http://127.0.0.1:8000/v10"},
      {"http://127.0.0.1:8000/api/v1beta", "http://127.0.0.1:8000/api/v1beta"},
      {"http://127.0.0.1:8000/V1", "http://127.0.0.1:8000/V1"},
      {"http://v1", "http://v1"},
      {"http://v1/", "http://v1"},
      {"ftp://example.test", std::nullopt},
      {"127.0.0.1:8080", std::nullopt},
  };
  for (const auto& c : cases) {
    // Answers for one variable name only, so reading any other name would look like an unset
    // variable and give the default address.
    const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      if (name != "VELMORA_ONDREL_OPENAI_BASE_URL") return std::nullopt;
      return c.value;
    };
    const Result<HttpClientSettings> settings = openai_client_settings(lookup);
    const std::string label = c.value.value_or("<unset>");
    if (c.base_url) {
      ASSERT_TRUE(settings.has_value()) << label;
      EXPECT_EQ(settings->base_url, *c.base_url) << label;
      EXPECT_EQ(settings->default_time_limit, 120s);
      EXPECT_EQ(settings->idle_connection_timeout, 90s);
      EXPECT_EQ(settings->max_idle_connections, 4u);
    } else {
      // A refusal has to name the variable, so that the user can tell which setting to correct.
      ASSERT_FALSE(settings.has_value()) << label;
      EXPECT_THAT(settings.error(), HasSubstr("VELMORA_ONDREL_OPENAI_BASE_URL")) << label;
    }
  }
}

// The address a request reaches, through a real loopback server, for each form of base address a
// user may give: with or without the API's version, with or without a trailing slash.
TEST(OpenAiAddressTest, EveryFormOfTheBaseReachesTheApiPaths) {
  test::FakeOpenAiService fake;
  const std::string base = fake.base_url();
  for (const std::string& given : {base, base + "/", base + "/v1", base + "/v1/"}) {
    const auto client = test::make_client_for_given_address(given, 5000ms);
    ASSERT_NE(client, nullptr) << given;
    for (const std::string path : {"/v1/audio/transcriptions", "/v1/chat/completions"}) {
      // One server takes the requests of every combination, so the count is read before each one.
      // Exactly one more afterwards means that nothing was sent twice and that the last recorded
      // request is this one.
      const std::size_t before = fake.request_count();
      HttpRequest request;
      request.path = path;
      request.body = "{}";
      request.body_content_type = "application/json";
      (void)client->post_and_collect(request);
      ASSERT_EQ(fake.request_count(), before + 1) << given << path;
      EXPECT_EQ(fake.requests().back().path, path) << given;
    }
  }
}

}  // namespace
}  // namespace vo
