#pragma once
// The status pill's OverlayWindow on a GtkWindow. Requests made off the main thread are run on it
// and waited for (bounded by MainThread's wait); a window that is gone (or was never created)
// fails every request. Click-through is an empty input shape, set again whenever the window is
// realized or mapped, since the window system drops it with the X window.
//
// The two questions the hover watch asks 22 times a second never wake the main thread: the
// window's outer rectangle is kept from its configure and map events, and the pointer is asked of
// the X server on a connection of this object's own. That connection also listens to the raw
// pointer motion of the whole screen (XInput 2), so that between moves the watch can sleep
// instead of asking.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/main_thread.h"
#include "platform/overlay_window.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _XDisplay Display;

namespace vo {

class GtkOverlayWindow : public OverlayWindow {
 public:
  // `window` null: a window that never exists. `fixed_size`: the window keeps its size by
  // equal minimum and maximum hints, which set_size moves along.
  GtkOverlayWindow(GtkWindow* window, std::shared_ptr<MainThread> main_thread, bool fixed_size);
  ~GtkOverlayWindow() override;
  GtkOverlayWindow(const GtkOverlayWindow&) = delete;
  GtkOverlayWindow& operator=(const GtkOverlayWindow&) = delete;

  // Main thread: the window is about to be destroyed; every later request fails.
  void forget_window();

  bool exists() const override;
  bool set_ignore_cursor_events(bool ignore) override;
  bool set_always_on_top(bool on_top) override;
  bool show() override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  bool set_size(double width, double height) override;
  bool set_position(double x, double y) override;
  std::optional<PhysicalRect> outer_rect() const override;
  std::optional<PhysicalPoint> cursor_position() const override;
  void wait_for_pointer_or_window_change(std::chrono::milliseconds limit) const override;

  // Main thread; the trampolines of the realize, map, unmap and configure signals.
  void apply_input_shape();
  void remember_rect();
  void forget_rect();

 private:
  // Runs `request` with the window on the main thread; its result, or `fallback` when there is no
  // window or the main thread did not run it in time.
  template <typename T, typename Request>
  T on_main(T fallback, Request request) const;

  std::shared_ptr<MainThread> main_thread_;
  bool fixed_size_;
  mutable std::mutex lock_;
  GtkWindow* window_ = nullptr;  // read and cleared on the main thread; `lock_` for exists()
  bool ignore_cursor_events_ = false;
  std::optional<PhysicalRect> rect_;  // none while unmapped

  // `pointer_lock_` held: the pointer's connection, opened on first use; null when it cannot be.
  Display* pointer_display() const;
  // `pointer_lock_` held: takes every event queued on the pointer's connection; whether any was.
  bool take_pointer_events() const;
  // Wakes a waiting wait_for_pointer_or_window_change: the rectangle changed.
  void signal_window_change();

  mutable std::mutex pointer_lock_;  // the pointer's connection, one question at a time
  mutable Display* pointer_display_ = nullptr;
  mutable bool pointer_display_failed_ = false;
  mutable bool motion_watched_ = false;  // raw motion selected on the pointer's connection
  int window_change_fd_ = -1;            // an eventfd, written on each rectangle change
};

}  // namespace vo
