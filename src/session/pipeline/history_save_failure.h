#pragma once
// A take whose history save failed: its text was delivered (or its failure shown), but History
// will not have it, or not its recording. The user is told where they look.

#include <string_view>

#include "session/application_handle.h"

namespace vo {

// Any thread. While nothing newer runs (the phase is idle) the pill shows the error, the tray its
// error state, and the display returns to idle 1400 ms later; the toast with the message is sent
// always, also while a newer take owns the pill.
void show_history_save_failure(const ApplicationHandle& app, std::string_view message);

}  // namespace vo
