#include "platform/linux/gtk/x_window_loss_guard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// Last: Xlib's macros (None, Status, Bool, ...) would break the headers above.
#include <X11/Xlib.h>

namespace vo {

namespace {

gboolean pop_trap(gpointer data) {
  gdk_x11_display_error_trap_pop_ignored(GDK_DISPLAY(data));
  return G_SOURCE_REMOVE;
}

// Sees every X event before GDK turns it into its own. A window that GDK destroyed itself is
// already marked destroyed when the server's notice comes; one destroyed by another client is
// not, and GDK takes it down while it turns this notice into its event.
GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != DestroyNotify) return GDK_FILTER_CONTINUE;
  const auto* guard = static_cast<const XWindowLossGuard*>(data);
  GdkWindow* surface = gtk_widget_get_window(guard->window());
  if (surface == nullptr || gdk_window_is_destroyed(surface) ||
      GDK_WINDOW_XID(surface) != event->xdestroywindow.window) {
    return GDK_FILTER_CONTINUE;
  }
  GdkDisplay* display = gdk_window_get_display(surface);
  // Popped once this event has been handled, before the next one: the trap covers the requests
  // made meanwhile, whenever their errors arrive.
  gdk_x11_display_error_trap_push(display);
  g_idle_add_full(G_PRIORITY_HIGH, pop_trap, g_object_ref(display), g_object_unref);
  return GDK_FILTER_CONTINUE;
}

}  // namespace

XWindowLossGuard::XWindowLossGuard(GtkWidget* window) : window_(window) {
  gdk_window_add_filter(nullptr, on_x_event, this);
}

XWindowLossGuard::~XWindowLossGuard() {
  gdk_window_remove_filter(nullptr, on_x_event, this);
}

}  // namespace vo
