#include "platform/linux/x11/x11_window_loss_errors.h"

#include <algorithm>
#include <utility>
#include <vector>

// Xlib's internal header is where a display's hooks for incoming events and errors are declared.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace vo {

namespace {

// A watched X window that another client destroyed. The errors of the requests the server
// handled after it was gone (after serial `after`, the last it handled before), up to those the
// owner made while it took its side of the window down (before `until`; 0 while it has not yet),
// are taken as the loss's: a request naming the window or what went with it fails there.
struct Loss {
  XID window = 0;
  unsigned long after = 0;
  unsigned long until = 0;
};

struct Watcher {
  const void* owner = nullptr;
  WatchedXWindow watched;
};

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// The hooks on the watched display, there while any watcher is.
struct DisplayHooks {
  Display* display = nullptr;
  std::vector<Watcher> watchers;
  std::vector<Loss> losses;
  WireToEvent previous_destroy_notify = nullptr;
  _XAsyncHandler errors{};
};

DisplayHooks& hooks() {
  static DisplayHooks instance;
  return instance;
}

// Runs as Xlib reads the server's notice off the connection, before it reads what the server sent
// after it, so before the errors of the requests the window's loss failed.
Bool on_destroy_notify(Display* display, XEvent* event, xEvent* wire) {
  auto& h = hooks();
  const Bool converted = h.previous_destroy_notify(display, event, wire);
  if (!converted || event->type != DestroyNotify) return converted;
  const XID window = event->xdestroywindow.window;
  const bool watched = std::ranges::any_of(
      h.watchers, [&](const Watcher& watcher) { return watcher.watched(window); });
  if (!watched || std::ranges::any_of(h.losses, [&](const Loss& l) { return l.window == window; }))
    return converted;
  // Losses whose every error has come (the server has answered past them) are done with.
  const unsigned long read = X_DPY_GET_LAST_REQUEST_READ(display);
  std::erase_if(h.losses, [&](const Loss& l) { return l.until != 0 && l.until <= read; });
  h.losses.push_back({window, event->xany.serial, 0});
  return converted;
}

// Called by Xlib for every error before the error handler; True drops it.
Bool on_reply(Display* display, xReply* reply, char*, int, XPointer) {
  if (reply->generic.type != X_Error) return False;
  const unsigned long serial = X_DPY_GET_LAST_REQUEST_READ(display);
  return std::ranges::any_of(hooks().losses, [&](const Loss& l) {
    return serial > l.after && (l.until == 0 || serial < l.until);
  });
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

void watch_x_window_losses(_XDisplay* display, const void* owner, WatchedXWindow watched) {
  auto& h = hooks();
  if (h.watchers.empty()) install(display);
  h.watchers.push_back({owner, std::move(watched)});
}

void stop_watching_x_window_losses(const void* owner) {
  auto& h = hooks();
  std::erase_if(h.watchers, [&](const Watcher& watcher) { return watcher.owner == owner; });
  if (h.watchers.empty() && h.display != nullptr) uninstall();
}

void end_x_window_loss(unsigned long window) {
  auto& h = hooks();
  for (auto& loss : h.losses) {
    if (loss.window == window && loss.until == 0) loss.until = XNextRequest(h.display);
  }
}

}  // namespace vo
