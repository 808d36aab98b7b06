#pragma once
// Xlib reports protocol errors through one process-wide handler, whose default ends the
// process. Our own connections (the clipboard's, the synthetic input's) expect errors now and
// then (a window that vanished while it was asked about) and ignore them: a connection listed
// here has its errors dropped, and every other connection's go to the handler that was installed
// before ours.

#include <X11/Xlib.h>

namespace vo {

// Installs the shared handler at first use, then lists the connection.
void ignore_x_errors_of(Display* display);
// Before the connection is closed.
void stop_ignoring_x_errors_of(Display* display);

}  // namespace vo
