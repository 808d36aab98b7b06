#pragma once
// An HTTP client of its own for a test, pointed at a fake service on 127.0.0.1, with the proxy
// variables ignored so nothing can leave the machine. Header-only: include it from test binaries
// that link vo_speech.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "speech/transcribe/openai_address.h"

namespace vo::test {

// `time_limit_cap` shortens every request's limit, so a stalled reply fails fast.
inline HttpClientSettings loopback_client_settings(
    std::string base_url, std::optional<std::chrono::milliseconds> time_limit_cap = std::nullopt) {
  HttpClientSettings settings;
  settings.base_url = std::move(base_url);
  settings.time_limit_cap = time_limit_cap;
  settings.proxy_from_environment = false;
  return settings;
}

inline std::unique_ptr<HttpClient> make_loopback_client(
    std::string base_url, std::optional<std::chrono::milliseconds> time_limit_cap = std::nullopt) {
  auto client = HttpClient::create(loopback_client_settings(std::move(base_url), time_limit_cap));
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error());
  return client ? std::move(*client) : nullptr;
}

// A loopback client built as the program builds its shared one: from the address a user gives in
// VELMORA_ONDREL_OPENAI_BASE_URL.
inline std::unique_ptr<HttpClient> make_client_for_given_address(
    const std::string& address,
    std::optional<std::chrono::milliseconds> time_limit_cap = std::nullopt) {
  auto settings = openai_client_settings(
      [&](std::string_view) -> std::optional<std::string> { return address; });
  EXPECT_TRUE(settings.has_value()) << (settings ? "" : settings.error());
  if (!settings) return nullptr;
  settings->time_limit_cap = time_limit_cap;
  settings->proxy_from_environment = false;
  auto client = HttpClient::create(std::move(*settings));
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error());
  return client ? std::move(*client) : nullptr;
}

}  // namespace vo::test
