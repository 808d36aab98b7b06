#pragma once
// Where the account service is, and which login addresses may go to the browser.

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/environment.h"

namespace vo {

// account_api_base over the given environment.
std::string account_api_base_from(const Environment& environment);

// Whether the sign-in page's address may be handed to the desktop's opener: an https address,
// or an http one whose own host is a loopback address (127.0.0.0/8, ::1, localhost) while the
// service itself is reached over http on this machine (tests, a local service). The reason it
// may not, otherwise.
Status check_login_address(std::string_view login_url, std::string_view base_address);

}  // namespace vo
