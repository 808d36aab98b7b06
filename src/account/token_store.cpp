/*
 * Keeps each secret as its own keyring entry under one service name and caches nothing, so every
 * call goes to the store that account_services() supplies. Token writes turn a failure into text
 * for the user, while reads reduce a failure, a missing entry and an unusable secret alike to
 * nothing. A caller therefore cannot tell from an empty load whether the keyring failed.
 */
#include "account/token_store.h"

#include <fmt/format.h>

#include "account/account.h"
#include "account/account_services.h"
#include "common/utf8.h"
#include "settings/settings_file.h"

namespace vo {
namespace {

constexpr char kStoreUnavailable[] = "Credential store unavailable: {}";
constexpr char kAccessNotSaved[] = "Could not save access token: {}";
constexpr char kRefreshNotSaved[] = "Could not save refresh token: {}";

// The keyring answers "unavailable" when it cannot be used for the entry at all, and "refused"
// when it could but did not take the secret.
Status store_entry(SecretStore& store, std::string_view user, std::string_view secret,
                   const char* not_saved) {
  auto stored = store.set(kCredentialService, user, secret);
  if (stored) return ok();
  if (stored.error().failure == SecretStoreFailure::unavailable) {
    return fail(fmt::format(fmt::runtime(kStoreUnavailable), stored.error().message));
  }
  // The format arrives as a parameter, not as a compile-time constant, hence fmt::runtime; it must
  // hold exactly one placeholder, for the message.
  return fail(fmt::format(fmt::runtime(not_saved), stored.error().message));
}

std::optional<std::string> load_entry(std::string_view user) {
  auto stored = account_services().secrets->get(kCredentialService, user);
  // There are two layers to look through: the call itself may fail, or it may succeed and find no
  // entry.
  if (!stored || !stored->has_value()) return std::nullopt;
  std::string& secret = **stored;
  if (secret.empty() || !is_valid_utf8(secret)) return std::nullopt;
  return std::move(secret);
}

void remove_entry(std::string_view user) {
  (void)account_services().secrets->remove(kCredentialService, user);
}

}  // namespace

Status store_tokens(std::string_view access_token, std::string_view refresh_token) {
  const std::shared_ptr<SecretStore> store = account_services().secrets;
  if (Status stored = store_entry(*store, kAccessTokenUser, access_token, kAccessNotSaved);
      !stored) {
    return stored;
  }
  return store_entry(*store, kRefreshTokenUser, refresh_token, kRefreshNotSaved);
}

std::optional<std::string> load_access_token() {
  return load_entry(kAccessTokenUser);
}

std::optional<std::string> load_refresh_token() {
  return load_entry(kRefreshTokenUser);
}

bool has_stored_tokens() {
  // Either token is enough. When the access token loads, the second blocking keyring read is
  // skipped.
  return load_access_token().has_value() || load_refresh_token().has_value();
}

void clear_stored_tokens() {
  remove_entry(kAccessTokenUser);
  remove_entry(kRefreshTokenUser);
}

void remember_account_email(std::string_view email) {
  (void)account_services().secrets->set(kCredentialService, kAccountEmailUser, email);
}

std::optional<std::string> remembered_account_email() {
  return load_entry(kAccountEmailUser);
}

void forget_account_email() {
  remove_entry(kAccountEmailUser);
}

}  // namespace vo
