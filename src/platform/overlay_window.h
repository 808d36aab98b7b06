#pragma once
// The status pill's window (labelled "overlay"): a small borderless window that the core shows,
// keeps on top, lets clicks pass through, and places on its monitor. The window may not exist
// (not created yet, or closed by the shell); every request on a missing window fails.
//
// Callable from any thread; an implementation whose toolkit wants the main thread runs the
// request there itself. Requests report failure and never throw: callers ignore the failures.

#include <chrono>
#include <optional>

namespace vo {

// A monitor as the window system reports it: its size in physical pixels and the scale factor
// from logical to physical pixels.
struct MonitorInfo {
  int width_px = 0;
  int height_px = 0;
  double scale = 1.0;

  bool operator==(const MonitorInfo&) const = default;
};

// A rectangle in physical screen pixels.
struct PhysicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const PhysicalRect&) const = default;
};

// A point in physical screen pixels.
struct PhysicalPoint {
  int x = 0;
  int y = 0;

  bool operator==(const PhysicalPoint&) const = default;
};

class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;

  virtual bool exists() const = 0;

  // Pointer events go to whatever lies below the window.
  virtual bool set_ignore_cursor_events(bool ignore) = 0;
  virtual bool set_always_on_top(bool on_top) = 0;
  virtual bool show() = 0;

  // The monitor the window is on; none when that is not known.
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  // The display's primary monitor; none when there is none.
  virtual std::optional<MonitorInfo> primary_monitor() const = 0;

  // Inner size and top-left position, in logical pixels.
  virtual bool set_size(double width, double height) = 0;
  virtual bool set_position(double x, double y) = 0;

  // The window's outer position and size, frame included.
  virtual std::optional<PhysicalRect> outer_rect() const = 0;
  // Where the mouse pointer is on the screen.
  virtual std::optional<PhysicalPoint> cursor_position() const = 0;
  // Blocks until the pointer may have moved or the window's rectangle may have changed since the
  // previous call, or `limit` passed: a hover watch skips the questions whose answer cannot have
  // changed. An implementation that cannot tell returns at once.
  virtual void wait_for_pointer_or_window_change(std::chrono::milliseconds limit) const {
    (void)limit;
  }
};

}  // namespace vo
