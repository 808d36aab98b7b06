#pragma once
// Terminal emulators paste the clipboard on Ctrl+Shift+V (Ctrl+V is a control character there).
// They are known by the class of their window.

#include <span>
#include <string_view>

#include "platform/input_injector.h"

namespace vo {

// The instance or class names (lower case) of the common terminal emulators.
std::span<const std::string_view> terminal_window_classes();

// Either part of the window's class, ignoring ASCII case, is in the table.
bool is_terminal_window(const WindowClass& window);

}  // namespace vo
