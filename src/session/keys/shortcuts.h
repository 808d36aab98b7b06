#pragma once
// The shortcut texts of the settings: their canonical form, their parsing into chords, the
// registration of the four as the installed set, and the capture mode in which the settings page
// records a new shortcut while the global shortcuts are off.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "session/application_handle.h"
#include "session/keys/chords.h"
#include "settings/app_config.h"

namespace vo {

// One token of a shortcut text in its canonical spelling ("ctrl" → "Ctrl", "super" → "Win",
// "f9" → "F9", "a" → "A"); none for a blank token.
std::optional<std::string> normalize_hotkey_token(std::string_view token);

// The shortcut as the desktop names its keys, for texts shown to the user: every token that names
// the logo key ("Win", "win", "Meta", "Super") reads "Super", the rest as written. Stored shortcut
// texts keep "Win".
std::string shortcut_shown_to_user(std::string_view shortcut);

// The normalized tokens joined by "+" (blank tokens dropped): " ctrl + win" → "Ctrl+Win".
std::string canonical_hotkey_text(std::string_view text);

// Errors: "Invalid hotkey '{}': empty", "Invalid hotkey '{}': multiple main keys" (with the text
// passed in) and "Unsupported key '{}'" (with the canonical token).
Result<Chord> parse_hotkey(std::string_view text);

// The four chords in the order push-to-talk, hands-free, paste last, cancel; the first error.
Result<HotkeySet> parse_hotkey_set(const Hotkeys& hotkeys);

// Checks the settings' four shortcuts (no two alike, each supported) and installs them in the
// keyboard hook. A failure leaves the installed set as it was. Errors: "Two shortcuts can't be
// the same: …", "… isn't supported. Pick a different shortcut.", and the hook's own.
//
// A shortcut whose key another program holds is installed all the same: the hook still sees it
// and acts on it, but cannot take it from that program, which gets it too. Each such shortcut is
// reported on the standard error stream and to the windows with kHotkeyErrorEvent
// and "{label} ({shortcut}) is already in use by another program", once while the installed set
// stays the same (`keys_newly_held_elsewhere`).
Status register_hotkeys(const ApplicationHandle& app);

// The shortcuts in force that another program holds now, each as "{label} ({shortcut}) is
// already in use by another program", in label order: looked at afresh on every call without
// changing the keys the hook takes (`keys_held_elsewhere`). Empty while no hook runs. Any thread
// but the hook's; it may wait for the hook's thread (bounded).
std::vector<std::string> shortcuts_held_elsewhere(const ApplicationHandle& app);

// The shortcuts in force as the start-up line names them: "PTT=Ctrl+Win HandsFree=Ctrl+Win+Space
// PasteLast=Shift+Alt+Z Cancel=Escape (while recording)", each in its canonical text, the cancel's
// remark only for its Escape form.
std::string hotkeys_in_force_text(const Hotkeys& hotkeys);

// Opens a capture: the first open one switches the shortcuts off and starts sending the held
// modifiers every 25 ms.
void enter_hotkey_capture(const ApplicationHandle& app);

// Closes one capture and answers the number that was open before (0: none was, nothing changes).
std::uint32_t leave_hotkey_capture();
// The shortcuts act again and the modifier reports stop.
void end_capture_mode();

// The end of one capture: when it was the last one open, the shortcuts act again and are
// registered anew from the settings (their result is answered); otherwise nothing happens.
Status end_hotkey_capture(const ApplicationHandle& app);

// The main window lost focus: every capture ends at once and the shortcuts are registered anew.
// A capture that loses the focus while a main key is held with it has most likely had its keys
// taken by another program that holds that shortcut (its grab takes the keyboard and the focus
// with it, and the page never sees the key): that shortcut is reported with
// kHotkeyErrorEvent and "The keys pressed ({shortcut}) are already in use by
// another program".
Status end_all_hotkey_captures(const ApplicationHandle& app);

// Thread body: while a capture is open, emits the held modifiers to every window every 25 ms.
void emit_capture_modifiers_loop(const ApplicationHandle& app);

// "Ctrl", "Alt", "Shift", "Win" in this order, those that are down now.
std::vector<std::string> held_modifiers(const KeyState& keys);

// The shortcut held now: the modifiers down in the order Ctrl, Shift, Alt, Win, then the first
// main key of the shortcut table that is down ("Ctrl+Alt+K", "Shift+Alt+Z"); none while no main
// key is.
std::optional<std::string> held_shortcut(const KeyState& keys);

}  // namespace vo
