/*
 * Keeps the pill window visible and placed, and reports when the pointer enters or leaves it.
 * Window changes go through `show_overlay_window`, which the refresh loop reaches by posting a
 * job, while the hover loop queries the window from its own thread. The hover state is local to
 * that loop and starts as not hovered.
 */
#include "session/status/status_pill.h"

#include "session/status/pill_geometry.h"
#include "settings/page_events.h"

namespace vo {

void show_status_pill(const ApplicationHandle& app) {
  app.main_thread().post([app] { show_overlay_window(app); });
}

void show_overlay_window(const ApplicationHandle& app) {
  OverlayWindow& window = app.overlay_window();
  if (!window.exists()) return;
  // Requested every time: a window manager may have dropped any of them since.
  window.set_ignore_cursor_events(true);
  window.set_always_on_top(true);
  window.show();
  // Looked up after showing, so a pill whose monitor is unknown still appears.
  auto monitor = window.current_monitor();
  if (!monitor) monitor = window.primary_monitor();
  if (!monitor) return;
  window.set_size(kPillWidth, kPillHeight);
  const LogicalPoint position = pill_position(*monitor);
  window.set_position(position.x, position.y);
}

bool cursor_over_overlay(const ApplicationHandle& app, bool whole) {
  const OverlayWindow& window = app.overlay_window();
  if (!window.exists()) return false;
  const auto rect = window.outer_rect();
  if (!rect) return false;
  const auto pointer = window.cursor_position();
  if (!pointer) return false;
  return pointer_over_pill(*rect, *pointer, whole);
}

void watch_overlay_hover(const ApplicationHandle& app, std::stop_token stop) {
  bool hovered = false;
  while (!stop.stop_requested()) {
    app.clock().sleep_for(kHoverPollInterval);
    // Checked again after the sleep, so a stop requested meanwhile causes no further event.
    if (stop.stop_requested()) return;
    // The last answer decides which area counts. With a 240 × 136 window, entering needs the
    // bottom-centred 48 × 48 square; once inside, the whole window counts, so crossing the
    // square's edge does not toggle the hover.
    const bool now = cursor_over_overlay(app, hovered);
    if (now != hovered) {
      app.emit(kOverlayHoverEvent, now ? "true" : "false");
      hovered = now;
    }
    // Until the pointer or the pill moves, asking again would give the same answer.
    app.overlay_window().wait_for_pointer_or_window_change(kHoverIdleRecheck);
  }
}

void refresh_status_pill_loop(const ApplicationHandle& app, std::stop_token stop) {
  while (!stop.stop_requested()) {
    app.clock().sleep_for(kPillRefreshInterval);
    if (stop.stop_requested()) return;
    show_status_pill(app);
  }
}

}  // namespace vo
