#include "platform/linux/gtk/window_loss_guard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/x11/x11_window_loss_errors.h"

namespace vo {

namespace {

// The live X window of a guard's window, 0 when it has none or GDK has destroyed it itself (its
// window is already marked destroyed when the server's notice comes).
unsigned long live_x_window(const WindowLossGuard& guard) {
  GdkWindow* surface = gtk_widget_get_window(guard.window());
  if (surface == nullptr || gdk_window_is_destroyed(surface)) return 0;
  return GDK_WINDOW_XID(surface);
}

gboolean end_loss(gpointer data) {
  end_x_window_loss(static_cast<unsigned long>(GPOINTER_TO_SIZE(data)));
  return G_SOURCE_REMOVE;
}

// Sees every X event before GDK turns it into its own. A window destroyed by another client is
// still live to GDK here; GDK takes it down while it turns this notice into its event.
GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != DestroyNotify) return GDK_FILTER_CONTINUE;
  const unsigned long window = event->xdestroywindow.window;
  if (live_x_window(*static_cast<const WindowLossGuard*>(data)) != window) {
    return GDK_FILTER_CONTINUE;
  }
  // Ended once this event has been handled, before the next one: the requests made meanwhile,
  // the frees of what went with the window among them, are the loss's too.
  g_idle_add_full(G_PRIORITY_HIGH, end_loss, GSIZE_TO_POINTER(window), nullptr);
  return GDK_FILTER_CONTINUE;
}

}  // namespace

WindowLossGuard::WindowLossGuard(GtkWidget* window) : window_(window) {
  watch_x_window_losses(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window)), this,
                        [this](unsigned long lost) { return live_x_window(*this) == lost; });
  gdk_window_add_filter(nullptr, on_x_event, this);
}

WindowLossGuard::~WindowLossGuard() {
  gdk_window_remove_filter(nullptr, on_x_event, this);
  stop_watching_x_window_losses(this);
}

}  // namespace vo
