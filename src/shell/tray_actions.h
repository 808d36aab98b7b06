#pragma once
// The tray icon "main": its seven menu items and their actions, and the reaction to clicks on
// the icon where the desktop reports them.

#include <array>
#include <string_view>

#include "common/result.h"
#include "platform/tray_menu.h"
#include "shell/shell_context.h"

namespace vo {

struct TrayMenuEntry {
  std::string_view id;
  std::string_view label;
};

// In menu order.
inline constexpr std::array<TrayMenuEntry, 7> kTrayMenu{{
    {"show", "Open Velmora Ondrel"},
    {"pill", "Show status pill"},
    {"history", "History"},
    {"settings", "Settings"},
    {"handsfree", "Start / Stop hands-free"},
    {"cancel", "Cancel"},
    {"quit", "Quit"},
}};

// Builds the tray in the idle state with the menu above and hands it to the application.
Status build_tray(const ShellContext& context);

// Main thread. Acts on a menu choice by its id; an unknown id does nothing.
void on_tray_menu(const ShellContext& context, std::string_view item_id);

// Main thread. A released left click shows the pill and the main window; nothing else acts.
void on_tray_icon(const ShellContext& context, const TrayIconEvent& event);

}  // namespace vo
