/*
 * Turns the user's optional server address into the base that request paths are appended to.
 * `openai_client_settings` starts from the default, trims the variable's value and checks its
 * scheme; only then does `openai_base_url` shorten it, which validates nothing itself.
 */
#include "speech/transcribe/openai_address.h"

#include "common/unicode.h"

namespace vo {

namespace {

constexpr std::string_view kBaseUrlSchemeError =
    "VELMORA_ONDREL_OPENAI_BASE_URL must be an http:// or https:// address";

}  // namespace

std::string openai_base_url(std::string_view address) {
  constexpr std::string_view kApiVersion = "/v1";
  std::string base(address);
  while (base.ends_with('/')) base.pop_back();
  // Only a path ends in the version: "http://v1" names a host.
  const std::size_t authority = base.find("://");
  const std::size_t path = base.find('/', authority == std::string::npos ? 0 : authority + 3);
  if (path != std::string::npos && base.ends_with(kApiVersion)) {
    base.resize(base.size() - kApiVersion.size());
    while (base.ends_with('/')) base.pop_back();
  }
  return base;
}

Result<HttpClientSettings> openai_client_settings(const EnvironmentLookup& lookup) {
  HttpClientSettings settings;
  settings.base_url = kDefaultOpenAiBaseUrl;
  const std::optional<std::string> value = lookup(kOpenAiBaseUrlVariable);
  if (!value) return settings;
  const std::string_view base = trim_ascii_blanks(*value);
  if (base.empty()) return settings;
  if (!starts_with_ignore_ascii_case(base, "http://") &&
      !starts_with_ignore_ascii_case(base, "https://")) {
    return fail(std::string(kBaseUrlSchemeError));
  }
  settings.base_url = openai_base_url(base);
  return settings;
}

}  // namespace vo
