#pragma once
// Where the status pill sits on its monitor and when the pointer counts as over it. Pure
// functions.

#include "platform/overlay_window.h"

namespace vo {

inline constexpr double kPillWidth = 240;  // logical pixels
inline constexpr double kPillHeight = 136;
inline constexpr double kPillBottomMargin = 50;  // between the pill and the monitor's bottom
inline constexpr int kHoverSquareMaxSide = 48;   // physical pixels

struct LogicalPoint {
  double x = 0;
  double y = 0;

  bool operator==(const LogicalPoint&) const = default;
};

// The pill's top-left corner in logical pixels: centred, 50 above the bottom, never negative.
// Computed from the monitor's size alone (its origin is not added).
LogicalPoint pill_position(const MonitorInfo& monitor);

// Whether the pointer is over the pill window `window` (physical pixels): anywhere in the window
// when `whole`, else only in the bottom-centred square of side min(width, height, 48). A window
// with no area is never hovered.
bool pointer_over_pill(const PhysicalRect& window, const PhysicalPoint& pointer, bool whole);

}  // namespace vo
