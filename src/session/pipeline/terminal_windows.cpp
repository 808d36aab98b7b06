/*
 * Recognises a terminal emulator's window by looking up its instance name, then its class name,
 * folded to lower case, in a fixed table.
 */
#include "session/pipeline/terminal_windows.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/unicode.h"

namespace vo {
namespace {

// Keep entries in lower case: listed() folds only the window's name, so an entry with a capital
// would never match.
constexpr std::array<std::string_view, 40> kTerminalClasses = {
    "xterm",
    "uxterm",
    "st",
    "st-256color",
    "stterm",
    "urxvt",
    "rxvt",
    "rxvt-unicode",
    "gnome-terminal",
    "gnome-terminal-server",
    "org.gnome.console",
    "kgx",
    "org.gnome.ptyxis",
    "konsole",
    "org.kde.konsole",
    "yakuake",
    "xfce4-terminal",
    "lxterminal",
    "mate-terminal",
    "qterminal",
    "terminator",
    "tilix",
    "com.gexperts.tilix",
    "guake",
    "tilda",
    "sakura",
    "terminology",
    "roxterm",
    "alacritty",
    "kitty",
    "foot",
    "footclient",
    "wezterm",
    "org.wezfurlong.wezterm",
    "ghostty",
    "com.mitchellh.ghostty",
    "cool-retro-term",
    "eterm",
    "deepin-terminal",
    "x-terminal-emulator",
};

bool listed(std::string_view name) {
  if (name.empty()) return false;
  const std::string lower = to_lower_ascii(name);
  // The whole name must match: "ST" finds "st", but "st-dev" finds nothing.
  return std::find(kTerminalClasses.begin(), kTerminalClasses.end(), lower) !=
         kTerminalClasses.end();
}

}  // namespace

std::span<const std::string_view> terminal_window_classes() {
  // The span views static storage, so it stays valid after the return.
  return kTerminalClasses;
}

bool is_terminal_window(const WindowClass& window) {
  return listed(window.instance) || listed(window.class_name);
}

}  // namespace vo
