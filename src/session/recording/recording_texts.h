#pragma once
// The texts the recording control shows on its two channels, and what the start and the stop
// share. Internal to src/session/recording/.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "session/application_handle.h"

namespace vo {

// The hints name the default chords as Linux desktops name the logo key.
inline constexpr std::string_view kListening = "Listening…";
inline constexpr std::string_view kPushToTalkHint =
    "Release Ctrl+Super to stop · Space locks hands-free";
inline constexpr std::string_view kHandsFreeHint = "Hands-free · Ctrl+Super+Space to stop";
inline constexpr std::string_view kTranscribing = "Transcribing…";
inline constexpr std::string_view kReady = "Ready";
inline constexpr std::string_view kIdle = "Idle";
inline constexpr std::string_view kBusy = "Busy";

// Whole milliseconds since the recording in the recorder slot started; 0 when the slot is empty.
// Takes the slot's lock.
std::uint64_t recording_elapsed_ms(const ApplicationHandle& app);

}  // namespace vo
