#pragma once
// The main window: showing and focusing it, and its window events.

#include <string_view>

#include "platform/desktop_shell.h"
#include "shell/shell_context.h"

namespace vo {

// Main thread. Shows the main window and gives it the focus; nothing when there is none.
void show_main_window(const ShellContext& context);

// Shows the main window and sends kNavigateEvent with the page's name.
void open_main_window_on(const ShellContext& context, std::string_view page);

// Main thread; every event of every window, acting only on the main window's: a close request
// hides it, a focus loss ends any shortcut capture and registers the shortcuts again (a failure
// is not reported here).
void on_main_window_event(const ShellContext& context, std::string_view label, WindowEvent event);

}  // namespace vo
