#pragma once
// Where transcription and polish send their requests: OpenAI's API, or an OpenAI-compatible
// server the user names in VELMORA_ONDREL_OPENAI_BASE_URL. The shared HTTP client is built with
// this address at start-up.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "net/http_client.h"

namespace vo {

inline constexpr std::string_view kDefaultOpenAiBaseUrl = "https://api.openai.com";
// Points the requests at another OpenAI-compatible server (a local one, or a test fake).
inline constexpr std::string_view kOpenAiBaseUrlVariable = "VELMORA_ONDREL_OPENAI_BASE_URL";

// The base address the OpenAI API's paths ("/v1/audio/transcriptions", "/v1/chat/completions")
// are appended to, from an address the user gave: trailing slashes and then one trailing "/v1"
// are dropped. Servers that speak the API give their address with the version that those paths
// already start with ("http://127.0.0.1:8000/v1"); without this the requests went to /v1/v1/….
std::string openai_base_url(std::string_view address);

// Reads one environment variable; empty when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The shared client's settings: the defaults, with OpenAI's address, or the one from
// VELMORA_ONDREL_OPENAI_BASE_URL (through `openai_base_url`) when that is set and not blank.
// Fails when that value is not an http:// or https:// address. Called once at start-up.
Result<HttpClientSettings> openai_client_settings(const EnvironmentLookup& lookup);

}  // namespace vo
