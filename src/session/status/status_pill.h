#pragma once
// The status pill's window: showing and placing it, telling whether the pointer hovers over it,
// and the two loops that setup starts (the hover watch and the periodic refresh).

#include <chrono>
#include <stop_token>
#include <string_view>

#include "session/application_handle.h"

namespace vo {

inline constexpr std::chrono::milliseconds kHoverPollInterval{45};
// The longest the hover watch sleeps between moves, in case a move went unreported.
inline constexpr std::chrono::seconds kHoverIdleRecheck{1};
inline constexpr std::chrono::seconds kPillRefreshInterval{4};

// Posts a job that runs `show_overlay_window`; sends no event.
void show_status_pill(const ApplicationHandle& app);

// Main thread only. Makes the pill click-through, always on top and shown (every time), then sizes
// it to 240 × 136 and places it on its monitor (else the primary one; neither known: shown but
// not placed). Failed requests are ignored.
void show_overlay_window(const ApplicationHandle& app);

// Whether the pointer is over the pill (see `pointer_over_pill`); false when the window, its
// rectangle or the pointer position is not available.
bool cursor_over_overlay(const ApplicationHandle& app, bool whole);

// Thread bodies, run until stop is requested (never, in the program). The hover watch polls every
// 45 ms and emits kOverlayHoverEvent with true or false on each change only: a
// hover starts in the bottom-centred square and ends when the pointer leaves the whole window.
// Between polls it waits for the pointer or the pill to move (at most kHoverIdleRecheck), where
// the window can tell.
// The refresh shows the pill again every 4 s, keeping it on top and in place.
void watch_overlay_hover(const ApplicationHandle& app, std::stop_token stop);
void refresh_status_pill_loop(const ApplicationHandle& app, std::stop_token stop);

}  // namespace vo
