#include "platform/linux/gtk/x_window_loss_guard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

// Last: Xlib's macros (None, Status, Bool, ...) would break the headers above; its internal
// header is where a display's hooks for incoming events and errors are declared.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace vo {

namespace {

// A guarded window's X window that another client destroyed. The errors of the requests the server
// handled after it was gone (after serial `after`, the last it handled before), up to those GDK
// made while it took its side of the window down (before `until`; 0 while it has not yet), are
// taken as the loss's: a request naming the window or what went with it fails there.
struct Loss {
  XID window = 0;
  unsigned long after = 0;
  unsigned long until = 0;
};

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// The hooks on GDK's display, there while any guard is. Xlib calls them on the thread that reads
// the display, GDK's main thread, which also makes and destroys the guards.
struct DisplayHooks {
  Display* display = nullptr;
  std::vector<const XWindowLossGuard*> guards;
  std::vector<Loss> losses;
  WireToEvent previous_destroy_notify = nullptr;
  _XAsyncHandler errors{};
};

DisplayHooks& hooks() {
  static DisplayHooks instance;
  return instance;
}

// The live X window of a guard's window, 0 when it has none or GDK has destroyed it itself (its
// window is already marked destroyed when the server's notice comes).
XID live_x_window(const XWindowLossGuard& guard) {
  GdkWindow* surface = gtk_widget_get_window(guard.window());
  if (surface == nullptr || gdk_window_is_destroyed(surface)) return 0;
  return GDK_WINDOW_XID(surface);
}

// Runs as Xlib reads the server's notice off the connection, before it reads what the server sent
// after it, so before the errors of the requests the window's loss failed.
Bool on_destroy_notify(Display* display, XEvent* event, xEvent* wire) {
  auto& h = hooks();
  const Bool converted = h.previous_destroy_notify(display, event, wire);
  if (!converted || event->type != DestroyNotify) return converted;
  const XID window = event->xdestroywindow.window;
  const bool guarded = std::ranges::any_of(
      h.guards, [&](const XWindowLossGuard* guard) { return live_x_window(*guard) == window; });
  if (!guarded || std::ranges::any_of(h.losses, [&](const Loss& l) { return l.window == window; }))
    return converted;
  // Losses whose every error has come (the server has answered past them) are done with.
  const unsigned long read = X_DPY_GET_LAST_REQUEST_READ(display);
  std::erase_if(h.losses, [&](const Loss& l) { return l.until != 0 && l.until <= read; });
  h.losses.push_back({window, event->xany.serial, 0});
  return converted;
}

// Called by Xlib for every error before the error handler (GDK's, which ends the process on one
// it did not expect); True drops it.
Bool on_reply(Display* display, xReply* reply, char*, int, XPointer) {
  if (reply->generic.type != X_Error) return False;
  const unsigned long serial = X_DPY_GET_LAST_REQUEST_READ(display);
  return std::ranges::any_of(hooks().losses, [&](const Loss& l) {
    return serial > l.after && (l.until == 0 || serial < l.until);
  });
}

gboolean close_loss(gpointer data) {
  auto& h = hooks();
  const auto window = static_cast<XID>(GPOINTER_TO_SIZE(data));
  for (auto& loss : h.losses) {
    if (loss.window == window && loss.until == 0) loss.until = XNextRequest(h.display);
  }
  return G_SOURCE_REMOVE;
}

// Sees every X event before GDK turns it into its own. A window destroyed by another client is
// still live to GDK here; GDK takes it down while it turns this notice into its event.
GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != DestroyNotify) return GDK_FILTER_CONTINUE;
  const XID window = event->xdestroywindow.window;
  if (live_x_window(*static_cast<const XWindowLossGuard*>(data)) != window) {
    return GDK_FILTER_CONTINUE;
  }
  // Closed once this event has been handled, before the next one: the requests made meanwhile,
  // the frees of what went with the window among them, are the loss's too.
  g_idle_add_full(G_PRIORITY_HIGH, close_loss, GSIZE_TO_POINTER(window), nullptr);
  return GDK_FILTER_CONTINUE;
}

void install(Display* display) {
  auto& h = hooks();
  h.display = display;
  h.previous_destroy_notify = XESetWireToEvent(display, DestroyNotify, on_destroy_notify);
  LockDisplay(display);
  h.errors = {display->async_handlers, on_reply, nullptr};
  display->async_handlers = &h.errors;
  UnlockDisplay(display);
}

void uninstall() {
  auto& h = hooks();
  Display* display = h.display;
  XESetWireToEvent(display, DestroyNotify, h.previous_destroy_notify);
  LockDisplay(display);
  DeqAsyncHandler(display, &h.errors);
  UnlockDisplay(display);
  h = DisplayHooks{};
}

}  // namespace

XWindowLossGuard::XWindowLossGuard(GtkWidget* window) : window_(window) {
  auto& h = hooks();
  if (h.guards.empty()) install(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window)));
  h.guards.push_back(this);
  gdk_window_add_filter(nullptr, on_x_event, this);
}

XWindowLossGuard::~XWindowLossGuard() {
  gdk_window_remove_filter(nullptr, on_x_event, this);
  auto& h = hooks();
  std::erase(h.guards, this);
  if (h.guards.empty()) uninstall();
}

}  // namespace vo
