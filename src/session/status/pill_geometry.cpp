/*
 * Places the pill at the bottom centre of a monitor in logical units, and tests the pointer
 * against its window in physical pixels.
 */
#include "session/status/pill_geometry.h"

#include <algorithm>

namespace vo {

LogicalPoint pill_position(const MonitorInfo& monitor) {
  const double width = monitor.width_px / monitor.scale;
  const double height = monitor.height_px / monitor.scale;
  // A monitor smaller than the pill gives 0 instead of a negative position.
  return {std::max(0.0, (width - kPillWidth) / 2),
          std::max(0.0, height - kPillHeight - kPillBottomMargin)};
}

bool pointer_over_pill(const PhysicalRect& window, const PhysicalPoint& pointer, bool whole) {
  if (window.width <= 0 || window.height <= 0) return false;
  const int bottom = window.y + window.height;
  if (whole) {
    return window.x <= pointer.x && pointer.x < window.x + window.width && window.y <= pointer.y &&
           pointer.y < bottom;
  }
  // The hover area is a centred square on the bottom edge: a 200 by 60 window with a cap of at
  // least 60 gives side 60, starting 70 from the left.
  const int side = std::min({window.width, window.height, kHoverSquareMaxSide});
  const int left = window.x + (window.width - side) / 2;
  return left <= pointer.x && pointer.x < left + side && bottom - side <= pointer.y &&
         pointer.y < bottom;
}

}  // namespace vo
