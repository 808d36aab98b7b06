#pragma once
// Requests to the account service: POST with a compact JSON body and only the Content-Type
// header of our own (never an authorization header), each on a new HTTP client of its own with
// the account time limits. Blocks the calling thread until the reply has been read or the
// request failed.

#include <string>
#include <string_view>

#include "account/account_services.h"
#include "net/http_client.h"

namespace vo {

inline constexpr std::string_view kStartPath = "/auth/desktop/start";
inline constexpr std::string_view kExchangePath = "/auth/desktop/exchange";
inline constexpr std::string_view kLogoutPath = "/auth/logout";

// Which replies' bodies are read. Any other reply ends the transfer as soon as its head has
// arrived: its body is not waited for, however much of it the head announced.
enum class ReplyBody {
  always,
  on_success,  // only of a reply of 200 to 299
  never,
};

CollectedReply post_to_account_service(const AccountServices& services, std::string base_address,
                                       std::string_view path, std::string json_body,
                                       ReplyBody reply_body);

// A reply of 200 to 299.
inline bool is_success_status(int status) {
  return status >= 200 && status <= 299;
}

}  // namespace vo
