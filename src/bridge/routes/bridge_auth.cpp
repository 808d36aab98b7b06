/*
 * Compares the token a request presents with the server's, the Authorization header first and the
 * query token second. A header that fails does not end the check, so a matching query token still
 * passes.
 */
#include "bridge/routes/bridge_auth.h"

#include "common/constant_time.h"

namespace vo {

namespace {

constexpr std::string_view kBearerPrefix = "Bearer ";

bool is_visible_ascii_or_tab(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

}  // namespace

bool check_bridge_token(std::string_view server_token,
                        std::optional<std::string_view> authorization,
                        std::optional<std::string_view> query_token) {
  // With no server token nobody passes, not even a caller presenting an empty one.
  if (server_token.empty()) return false;
  if (authorization && is_visible_ascii_or_tab(*authorization)) {
    std::string_view presented = *authorization;
    if (presented.starts_with(kBearerPrefix)) presented.remove_prefix(kBearerPrefix.size());
    if (equals_in_constant_time(server_token, presented)) return true;
  }
  return query_token && equals_in_constant_time(server_token, *query_token);
}

}  // namespace vo
