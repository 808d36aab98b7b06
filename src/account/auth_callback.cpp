// Recognising the sign-in callback among the deep links the program is handed.

#include "account/account.h"
#include "account/deep_link_url.h"
#include "common/form_encoding.h"

namespace vo {
namespace {

constexpr std::string_view kDeepLinkScheme = "velmora-ondrel";

// The service's page writes "velmora-ondrel://auth/callback?…"; the looser forms accept the same
// link written otherwise (without the slashes after the colon, or with "auth" in the path).
bool points_at_callback(const DeepLinkUrl& url, std::string_view link) {
  if (url.host == "auth" && url.path.starts_with("/callback")) return true;
  if (url.path.find("auth/callback") != std::string::npos) return true;
  if ((!url.host || url.host->empty()) && url.path.find("callback") != std::string::npos) {
    return true;
  }
  return link.find("auth/callback") != std::string_view::npos;
}

}  // namespace

std::optional<AuthCallback> parse_auth_callback(std::string_view link) {
  const std::optional<DeepLinkUrl> url = parse_deep_link_url(link);
  if (!url || url->scheme != kDeepLinkScheme) return std::nullopt;
  if (!points_at_callback(*url, link)) return std::nullopt;

  std::optional<std::string> code;
  std::optional<std::string> challenge;
  for (auto& [name, value] : parse_form_urlencoded(url->query.value_or(""))) {
    if (name == "code") code = std::move(value);
    if (name == "challenge") challenge = std::move(value);
  }
  if (!code || !challenge) return std::nullopt;
  // No real code or challenge comes near this; a longer one is not worth a request.
  if (code->size() > kMaxCallbackValueBytes || challenge->size() > kMaxCallbackValueBytes) {
    return std::nullopt;
  }
  return AuthCallback{std::move(*code), std::move(*challenge)};
}

}  // namespace vo
