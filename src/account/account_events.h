#pragma once
// The account's announcement to the windows: the session event (its toasts go through
// show_toast, session/pipeline/deliver_text.h).

#include <string_view>

#include "account/account.h"
#include "session/application_handle.h"

namespace vo {

// The session event with this status, to every window; a failure to deliver is ignored.
void emit_account_session(const ApplicationHandle& app, const AccountStatus& status);

}  // namespace vo
