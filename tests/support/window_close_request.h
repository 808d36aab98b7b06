#pragma once
// Closing a window as its close button does: the window manager's request (WM_DELETE_WINDOW),
// which the window's program may answer by hiding the window instead.

#include <string>

namespace vo::test {

// Sends the request to `window` (its id as xdotool writes it) on `display`; false when the
// display cannot be opened or the request cannot be sent.
bool request_window_close(const std::string& display, const std::string& window);

}  // namespace vo::test
