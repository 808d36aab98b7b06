#pragma once
// The account's announcements to the windows: the session event and toasts.

#include <string_view>

#include "account/account.h"
#include "session/application_handle.h"

namespace vo {

// A toast with this text, to every window; a failure to deliver is ignored.
void emit_account_toast(const ApplicationHandle& app, std::string_view text);
// The session event with this status, to every window; a failure to deliver is ignored.
void emit_account_session(const ApplicationHandle& app, const AccountStatus& status);

}  // namespace vo
