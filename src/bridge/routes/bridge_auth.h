#pragma once
// The bridge's bearer-token check. Tokens are compared in constant time, and no token ever goes
// into a log line or an error text.

#include <optional>
#include <string_view>

namespace vo {

// Passes when the server has a token and either the first Authorization header, made of visible
// ASCII and tabs only, is "Bearer " and the token, or the token alone; or, for /events only,
// `query_token` (the query's "token") is the token.
bool check_bridge_token(std::string_view server_token,
                        std::optional<std::string_view> authorization,
                        std::optional<std::string_view> query_token = std::nullopt);

}  // namespace vo
