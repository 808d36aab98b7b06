#pragma once
// The challenge of the sign-in under way, remembered for 15 minutes of wall-clock time (across
// restarts) in desktop_auth_challenge.json in the data folder:
//   {
//     "challenge": "…",
//     "expiresAt": "2024-05-06T07:08:09.123+00:00"
//   }
// written whole and atomically (0600), pretty with two-space indentation and no final line
// break. At most one challenge is pending; a new start replaces it. Any thread; the file is
// never locked (always written and read whole, the last write wins).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/time_text.h"

namespace vo {

inline constexpr std::string_view kPendingChallengeFileName = "desktop_auth_challenge.json";
inline constexpr std::chrono::seconds kPendingChallengeLifetime{900};

// The file's text for a challenge that expires at that moment.
std::string serialize_pending_challenge(std::string_view challenge, UtcTime expires_at);

// Creates the data folder when needed and writes the challenge with the expiry 900 s from now.
// Fails with the operating system's text.
Status save_pending_challenge(std::string_view challenge);

// The pending challenge, or nothing: no file, an unreadable or undecodable one (left in place),
// or an expired one (deleted). A challenge whose expiry is exactly now is still pending.
std::optional<std::string> load_pending_challenge();

// Deletes the file; every failure, a missing file included, is ignored.
void clear_pending_challenge();

}  // namespace vo
