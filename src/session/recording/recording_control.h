#pragma once
// Recording control: starting, stopping, cancelling and locking recordings, the watches that end
// a recording by themselves (push-to-talk release, maximum length), the short threads the keyboard
// hook starts for its chords, paste-last, and the hands-off of each finished take to processing.
//
// A stop may be asked for by several threads at once (the hook, the release watch, the
// maximum-length watch, the tray, an MCP client): only the first stop of a recording takes it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "common/result.h"
#include "session/app_state.h"
#include "session/application_handle.h"
#include "session/keys/chords.h"

namespace vo {

// A stop within this time of the push-to-talk press (after the microphone opened) is ignored.
inline constexpr std::chrono::milliseconds kMinimumHold{550};
// A too-short take under this length returns to idle without a message.
inline constexpr std::chrono::milliseconds kSilentTooShort{250};
inline constexpr std::chrono::milliseconds kReleaseWatchPoll{25};
inline constexpr int kReleaseWatchPolls = 2400;
inline constexpr std::chrono::milliseconds kMaxLengthWatchPoll{250};

// Moves the session and cue numbers on, marks the recording in `mode` begun (phase, source,
// status) and announces it on the main thread. The push-to-talk press calls it before
// start_dictation(.., already_begun = true) so the pill shows at once.
void begin_session(const ApplicationHandle& app, RecordSource mode);

// Opens the microphone and starts the take's helpers (start cue, release watch, live pump).
// Errors: "Busy", "Microphone is muted", and the microphone's own start errors; every failure
// but "Busy" has been announced and undone when this returns. Blocks up to 600 ms.
//
// The push-to-talk press passes the chord it matched: the keyboard hook holds the installed
// set's read lock, and the release watch must not take it again. Without it the release watch
// copies the chord of the installed set.
Status start_dictation(const ApplicationHandle& app, RecordSource mode, bool already_begun,
                       std::optional<Chord> push_to_talk_chord = std::nullopt);

// Undoes a begun start: drops any recording and returns the phase and the pill to idle.
void abort_start(const ApplicationHandle& app);

// Ends the current recording: too short ones are dropped, others go to processing on a thread
// of their own. Does nothing within the minimum hold, while idle, or when another stop of this
// recording is under way.
void stop_dictation(const ApplicationHandle& app);

// The stop handler's thread body: takes the recording and its live tail and hands the take to
// processing; a recorder that cannot be stopped ends the dictation with its error.
void finish_take(const ApplicationHandle& app, RecordSource mode, std::uint64_t session_id);

// Takes the live queue out of the state and closes it.
void stop_live_session(const ApplicationHandle& app);

// The minimum hold counts from now: called once the microphone has opened.
void mark_recording_started(const ApplicationHandle& app);

// Starts the push-to-talk release watch of the recording `session_id` on a thread of its own.
void spawn_release_watch(const ApplicationHandle& app, std::uint64_t session_id, Chord chord);

// Thread body: every 25 ms (at most 2400 times) looks whether `chord` is still held; two
// released looks in a row stop the recording. Ends when the recording is no longer this
// push-to-talk one.
void watch_push_to_talk_release(const ApplicationHandle& app, std::uint64_t session_id,
                                Chord chord);

// Push-to-talk becomes hands-free; a hands-free recording stops. Nothing happens while idle.
void toggle_handsfree(const ApplicationHandle& app);

// Drops the recording or marks the processing cancelled, and returns to idle at once, in any
// phase.
void cancel_dictation(const ApplicationHandle& app);

// Pastes the last transcript again (else the newest successful history text). Errors: "No
// transcript to paste" and the paste's own errors.
Status paste_last(const ApplicationHandle& app);

// The push-to-talk press (or microphone opening) lies less than the minimum hold ago.
bool is_early_release(const ApplicationHandle& app);

// The keyboard hook's chords, each on a short thread of its own so that the hook returns at once.
// A failed paste-last is shown as a toast.
void on_handsfree_key(const ApplicationHandle& app);
void on_cancel_key(const ApplicationHandle& app);
void on_paste_last_key(const ApplicationHandle& app);

// A main-thread job: starts a hands-free recording and hands its outcome to `reply` exactly once
// (the waiting side may be gone; `reply` must then drop it).
void start_handsfree_on_main(const ApplicationHandle& app, std::function<void(Status)> reply);

// One look of the maximum-length watch: shows the countdown once at 90 % and stops at the limit.
void check_max_length(const ApplicationHandle& app);

// Calls check_max_length every 250 ms until `stop` is requested.
void max_length_watch_loop(const ApplicationHandle& app, std::stop_token stop);

// Starts max_length_watch_loop on a detached thread for the life of the process.
Status start_max_length_watch(const ApplicationHandle& app);

// Tells the editor bridge that a recording started, when the bridge is enabled.
void publish_recording_started(const ApplicationHandle& app);

}  // namespace vo
