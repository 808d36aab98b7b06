#pragma once
// The two windows of the page as the shell creates them at start-up.

#include <vector>

#include "platform/desktop_shell.h"

namespace vo {

// The main window ("main", index.html, 960 × 680, resizable, decorated, hidden at start) and the
// status pill ("overlay", pill.html, 240 × 136, fixed size, undecorated, transparent, always on
// top, out of the taskbar, never focused, shown at start).
std::vector<WebWindowSpec> app_window_specs();

}  // namespace vo
