#pragma once
// Account sign-in through the browser: what the commands and the shell call.
//
// Sign-in has three stages. `start_desktop_sign_in` asks the account service for a one-time
// challenge and a login address, remembers the challenge for 15 minutes and opens the address in
// the browser. When the user has signed in there, the browser opens a deep link
// ("velmora-ondrel://auth/callback?code=…&challenge=…") that the shell hands to
// `complete_sign_in_from_launch` or `complete_sign_in_from_second_instance`; the code is
// exchanged for an access and a refresh token, which are kept in the desktop keyring. `sign_out`
// tells the service, removes the tokens and always signs out locally.
//
// Threading: every function that talks to the service or the keyring blocks its thread (HTTP
// requests are bounded by the account time limits, keyring calls by the store's own limit), so
// call them from a worker thread, never from the main thread. The two deep-link entry points
// start a thread of their own and return at once. Nothing here holds a lock across a wait.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_services.h"
#include "common/result.h"
#include "session/application_handle.h"

namespace vo {

inline constexpr std::string_view kAccountApiUrlVariable = "VELMORA_ONDREL_API_URL";
// This build does not know where the maker's account service lives, so the built-in address
// names no real host (".invalid" never resolves): sign-in needs VELMORA_ONDREL_API_URL.
inline constexpr std::string_view kDefaultAccountApiBase = "https://account.velmoracorp.invalid";

// The account status as the windows receive it.
struct AccountStatus {
  bool signedIn = false;
  std::optional<std::string> email;

  bool operator==(const AccountStatus&) const = default;
};

// {"signedIn":…,"email":…}: compact, in this order; `email` null when none is known.
std::string serialize_account_status(const AccountStatus& status);

// The account service's base address: VELMORA_ONDREL_API_URL when it is set, valid UTF-8 and
// not blank (taken untrimmed), else kDefaultAccountApiBase; every "/" at its end removed. Read
// afresh at every call.
std::string account_api_base();

// The body of the command `start_desktop_sign_in`. Blocks until the service answered and the
// browser was asked to open the login address; the error text is the command's error.
Status start_desktop_sign_in(const ApplicationHandle& app);

// The code and challenge of a sign-in callback link.
struct AuthCallback {
  std::string code;
  std::string challenge;

  bool operator==(const AuthCallback&) const = default;
};

// Longest code or challenge a callback may carry; a link with a longer one is not a callback.
inline constexpr std::size_t kMaxCallbackValueBytes = 4096;

// Recognises a sign-in callback among deep links: a URL of the scheme "velmora-ondrel" (as the
// WHATWG URL Standard parses it) that points at auth/callback, with `code` and `challenge` in its
// query (the last of each; "+" and percent escapes decoded). Nothing for any other text. Pure:
// no I/O, any thread.
std::optional<AuthCallback> parse_auth_callback(std::string_view link);

// Completes the sign-in a callback link carries: checks its challenge against the pending one,
// exchanges the code, stores the tokens, announces the session, toasts "Signed in as {}" and
// shows the main window. A link that is no callback succeeds at once without doing anything.
// Blocks until done.
Status complete_sign_in(const ApplicationHandle& app, std::string_view link);

// The deep links of the process's own arguments (setup) and of a second launch. Each starts one
// thread that completes the links one after the other and toasts each failure's text; returns at
// once. A thread that cannot be started is logged and the links are dropped.
void complete_sign_in_from_launch(const ApplicationHandle& app, std::vector<std::string> links);
void complete_sign_in_from_second_instance(const ApplicationHandle& app,
                                           std::vector<std::string> links);

// True when the keyring holds a non-empty access or refresh token.
bool has_stored_tokens();

// The body of the command `get_session`: signed in when tokens are stored, with the e-mail of
// the last sign-in. Blocks on the keyring (up to its time limit): not from the main thread.
AccountStatus get_session();

// The body of the command `sign_out`. Never fails: the local tokens, the pending challenge, the
// e-mail and the tokens of an older account.json are removed whatever the service answers (or
// when it does not answer within the time limit). Emits the session event and "Signed out", then
// returns the signed-out status.
AccountStatus sign_out(const ApplicationHandle& app);

}  // namespace vo
