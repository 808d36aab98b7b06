#pragma once
// The setup step: runs once on the main thread when the event loop starts and wires the running
// subsystems together (bridge, tray, HTTP client, cue player, deep links, status pill, first
// window, shortcuts, launch at login), then starts the long-running loops.

#include <cstdint>

#include "common/result.h"
#include "shell/shell_context.h"

namespace vo {

class HistoryStore;

// Fails only when the tray cannot be built (the error of build_tray).
Status setup_app(const ShellContext& context);

// The steps of setup that decide what the user sees first.

// Clears the keyboard hook's push-to-talk tracking and the armed cancel, then shows "Idle".
void reset_hotkey_tracking(const ApplicationHandle& app);
// A blank API key (white space only counts as blank) opens the main window on Settings; else the
// main window stays hidden.
void choose_first_window(const ShellContext& context);
// Registers the shortcuts. On failure: the warning line, a toast and "hotkey-error" with the
// message, and the main window on Settings. On success: the registered line naming the shortcuts
// in force, the toast "Press {} to dictate" with the push-to-talk shortcut, and the tracking
// reset again.
void register_hotkeys_at_start(const ShellContext& context);
// Releases expired recordings once (`audioRetentionDays`, 0 counting as 1) and says how many.
void prune_audio_at_start(HistoryStore& store, std::uint64_t audio_retention_days);

}  // namespace vo
