#pragma once
// The tray icon's four states, each with its built-in 32 × 32 image and its tooltip, and the one
// operation that sets them.

#include <string_view>

#include "platform/tray.h"
#include "settings/shared_records.h"

namespace vo {

class ApplicationHandle;

enum class TrayState { Idle = 0, Recording = 1, Processing = 2, Error = 3 };

inline constexpr int kTrayIconSize = 32;

// The tooltip, e.g. "Velmora Ondrel — listening…".
std::string_view tray_tooltip(TrayState state);

// Idle, recording and processing follow the phase; the error state is only ever set directly.
TrayState tray_state_for_phase(Phase phase);

// The state's image as an owned 32 × 32 RGBA buffer: the microphone mark in full colour (idle),
// tinted red (recording), blue (processing) or a brighter red (error).
RgbaImage tray_icon_image(TrayState state);

// Puts the state's image and tooltip on the tray icon "main"; nothing when there is no tray yet.
// Any thread: off the main thread the change is handed to the main thread and waited for, so it
// lands after every main-thread job posted before it (a phase's own tray change included).
void set_tray_state(const ApplicationHandle& app, TrayState state);

}  // namespace vo
