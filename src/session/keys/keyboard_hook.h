#pragma once
// The keyboard hook: a thread of its own ("velmora-keyboard-hook") that sees every key event of
// the desktop through the installed keyboard source and acts on the installed shortcut set
// (starts and stops push-to-talk recordings, locks them into hands-free, starts the short
// threads of the other chords), swallowing the keys its decisions name (hook_decisions.h).
//
// The keys the source may take from the applications follow the dictation's state: after every
// key event, when the chord begins a recording (before the microphone opens), at every
// registration, and whenever `refresh_keyboard_grabs` is called by code that changed the state
// with no key pressed (a recording started from the tray or an MCP client arms the Escape
// cancel).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.h"
#include "platform/keyboard_source.h"
#include "session/application_handle.h"
#include "session/keys/chords.h"

namespace vo {

// Opens the desktop's keyboard source: once per hook thread, on the registering thread.
using KeyboardSourceFactory = std::function<Result<std::unique_ptr<KeyboardSource>>()>;

// Setup: the desktop's keyboard source (X11 on this platform). Until one is installed the hook
// cannot start.
void install_keyboard_source(KeyboardSourceFactory open_source);

// Installs `set` as the process-wide shortcut set (waiting for a key event being handled) and,
// when no hook thread runs, opens the keyboard source and starts the thread. The first call
// keeps the application handle for the life of the process. Error: "Could not start keyboard
// hook: {}" with the reason the source could not be opened or the thread started; the set stays
// installed.
Status spawn_keyboard_hook(const ApplicationHandle& app, HotkeySet set);

// Body of the hook thread: runs the keyboard source until it fails. A source that fails (at its
// start or later) is reported on the standard error stream and to the windows with
// kHotkeyErrorEvent, and the next registration starts a new thread.
void run_keyboard_hook(const ApplicationHandle& app);

// Hands the source the keys to grab in the dictation's current state; they are in place when it
// returns (waiting for the hook's thread, bounded). Any thread; a no-op while no hook runs.
void refresh_keyboard_grabs();

// The keys of the installed set that another program holds now: every key the hook takes in
// some state of a dictation (`keys_to_grab` while idle, in a push-to-talk and in a hands-free
// recording, with the cancel armed), except those taken with any modifiers, asked of the source
// (`KeyboardSource::held_elsewhere`), so that the keys the hook takes in the current state stay
// exactly as they are and a take under way goes on undisturbed. While a shortcut capture is open
// (it takes no keys, and a look would) the answer of the last look at the same set. None while no
// hook runs. Any thread but the hook's; waits for the hook's thread as a grab refresh does.
std::optional<std::vector<KeyGrab>> keys_held_elsewhere();

// `keys_held_elsewhere`, each key named once: not again by a later call while the installed set
// stays the same, unless it was found free in between. None while a shortcut capture is open.
std::optional<std::vector<KeyGrab>> keys_newly_held_elsewhere();

// Stops the hook thread (waiting for it, bounded) and forgets the application handle, so that
// the next registration starts afresh: for a process that tears its application down (tests).
void stop_keyboard_hook();

}  // namespace vo
