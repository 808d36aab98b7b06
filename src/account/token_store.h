#pragma once
// The account's tokens and e-mail in the desktop keyring, under the program's credential service:
// users "access_token", "refresh_token" and "account_email". An entry whose secret is empty or
// not UTF-8 counts as absent. Every call blocks on the keyring (within its time limit).

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

inline constexpr std::string_view kAccessTokenUser = "access_token";
inline constexpr std::string_view kRefreshTokenUser = "refresh_token";
// Kept beside the tokens so that get_session answers the same after a restart.
inline constexpr std::string_view kAccountEmailUser = "account_email";

// Stores the access token, then the refresh token; a failure on the refresh token leaves the
// access token stored.
Status store_tokens(std::string_view access_token, std::string_view refresh_token);
std::optional<std::string> load_access_token();
std::optional<std::string> load_refresh_token();
// Deletes both entries; every failure is ignored.
void clear_stored_tokens();

// The e-mail of the last sign-in. Remembering or forgetting it never fails: without a usable
// keyring it is simply not known later.
void remember_account_email(std::string_view email);
std::optional<std::string> remembered_account_email();
void forget_account_email();

}  // namespace vo
