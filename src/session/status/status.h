#pragma once
// The two channels by which the dictation state reaches the user:
//   - the phase with a message (`set_phase`): the event kStatusEvent and the tray;
//   - the display status of the status pill (`set_status`): the event kOverlayEvent.
// Both store their state at once and post their window work to the main thread, where it runs in
// posting order: `set_phase` then `set_status` shows the status event first, the pill update
// second. Neither waits for the main thread, and neither reports an error.

#include <string>
#include <string_view>

#include "session/application_handle.h"
#include "settings/shared_records.h"

namespace vo {

inline constexpr std::string_view kOverlayWindowLabel = "overlay";

// Stores the phase and posts `apply_phase_on_main`.
void set_phase(const ApplicationHandle& app, Phase phase, std::string message);

// Stores the display status built by `build_overlay_state` and posts `apply_status_on_main`. It
// neither changes the phase nor sends the status event nor touches the tray.
void set_status(const ApplicationHandle& app, std::string_view phase, std::string_view message);

// The display status for a display phase and message; the record source is filled in only for
// the phase "recording".
OverlayState build_overlay_state(const ApplicationHandle& app, std::string_view phase,
                                 std::string_view message);

// The phase is recording.
bool is_recording(const ApplicationHandle& app);

// Main-thread jobs (run them only on the main thread).
void apply_phase_on_main(const ApplicationHandle& app, Phase phase, const std::string& message);
void apply_status_on_main(const ApplicationHandle& app, const OverlayState& status);
// Posted when a recording begins, with the message "Listening…" and the new status.
void announce_recording_on_main(const ApplicationHandle& app, const std::string& message,
                                const OverlayState& status);

}  // namespace vo
