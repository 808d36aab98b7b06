#pragma once
// The errors an X window's loss brings on a connection that still uses it: when another client
// destroys the window (xdotool, a window manager that closes hard), the server fails each request
// naming the window, or what went with it, that it handles after the window is gone: those the
// connection's owner made before it heard of the loss (a window destroyed while it is drawn: a
// pixmap to draw in, a cursor) and those it makes while it takes its side of the window down (it
// frees the window's drawing surface, whose Render picture went with the window). The connection's
// error handler (GDK's ends the process) never sees them: the errors of the requests the server
// handled from the loss until the owner says it has taken the window down are dropped first.
//
// Every call on the thread that reads the connection (GDK's main thread for its display).

#include <functional>

struct _XDisplay;

namespace vo {

// Whether a destroyed X window is one whose loss's errors are to be dropped; asked as Xlib reads
// the server's notice of the destruction, before it reads what the server sent after it.
using WatchedXWindow = std::function<bool(unsigned long window)>;

// Watches the connection's windows for `owner` until `stop_watching_x_window_losses(owner)`. The
// connection's hooks are installed with the first watcher and removed with the last; every
// watcher watches the same connection.
void watch_x_window_losses(_XDisplay* display, const void* owner, WatchedXWindow watched);
void stop_watching_x_window_losses(const void* owner);

// The owner has taken its side of the lost `window` down: the errors of the requests it makes from
// now on are its own again.
void end_x_window_loss(unsigned long window);

}  // namespace vo
