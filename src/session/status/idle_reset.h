#pragma once
// Returning the display to idle after a delay. The reset acts only when the phase is idle at the
// moment it wakes: a newer recording or processing owns the display and is left alone. It does
// not compare sessions and sends no status event.

#include <chrono>

#include "session/application_handle.h"

namespace vo {

// The delay after a dictation delivered or failed, and after a retry.
inline constexpr std::chrono::milliseconds kIdleResetDelay{1400};

// After `delay` (on the application's scheduler): when the phase is idle, clears the hook flags
// and `cancel_armed` and sets the status ("idle", "Idle").
void reset_to_idle_after(const ApplicationHandle& app, std::chrono::milliseconds delay);

// Disarms the cancel key, then schedules the reset after 1400 ms or after `delay`.
void reset_to_idle_soon(const ApplicationHandle& app);
void reset_to_idle_later(const ApplicationHandle& app, std::chrono::milliseconds delay);

}  // namespace vo
