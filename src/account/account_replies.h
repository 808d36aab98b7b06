#pragma once
// The account service's replies that sign-in relies on. Members beyond those listed are ignored;
// a missing member, one of another type, a repeated one or a body that is not a JSON object
// makes the reply undecodable.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

// The error of a reply body that does not decode.
inline constexpr std::string_view kUndecodableBody = "error decoding response body";

struct StartResp {
  std::string challenge;
  std::string loginUrl;
};

struct ExchangeUser {
  std::string email;
  std::optional<std::string> firstName;  // absent or null allowed
  std::optional<std::string> lastName;   // absent or null allowed
};

// The tokens are secrets: never log, show or write them.
struct ExchangeResp {
  std::string accessToken;
  std::string refreshToken;
  ExchangeUser user;
};

Result<StartResp> decode_start_reply(std::string_view body);
Result<ExchangeResp> decode_exchange_reply(std::string_view body);

}  // namespace vo
