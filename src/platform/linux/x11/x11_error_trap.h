#pragma once
// Protocol errors of one X connection handed to its owner instead of Xlib's process-wide error
// handler (whose default ends the process). The trap hangs on the connection itself, so it holds
// whatever other code (GTK, other connections' routing) has done with the process-wide handler,
// and it lets the owner tell which of its requests failed.
//
// A trapped connection that is lost does not end the process either: Xlib's process-wide handler
// of lost connections is replaced (once, keeping the previous one for all other connections) so
// that the connection's own exit handler (XSetIOErrorExitHandler) decides. GTK installs its own
// when it starts: trap connections after GTK has started.

#include <cstdint>
#include <functional>

struct _XDisplay;

namespace vo {

struct X11Error {
  std::uint8_t error_code = 0;    // BadAccess, BadValue, ...
  std::uint8_t request_code = 0;  // the failed request's major opcode (X_GrabKey, ...)
  // The low 16 bits of the failed request's number (compare with NextRequest before it).
  std::uint16_t sequence = 0;
};

// From now on every error of the connection goes to `sink`, called on the thread that is reading
// the connection when the error arrives. Call once per connection, before its first request that
// may fail; the sink must not use the connection.
void trap_x11_errors(_XDisplay* display, std::function<void(const X11Error&)> sink);

// Closes a connection; one whose server went away is left unfreed instead: Xlib cannot close it
// without talking to the server again (which hangs on the connection's broken lock), and the leak
// checker is told so.
void close_display_unless_lost(_XDisplay* display, bool connection_lost);

// Closes the connection (unless it was lost: closing it would only fail again) with the trap
// still in place, then forgets it.
void close_trapped_display(_XDisplay* display, bool connection_lost);

}  // namespace vo
