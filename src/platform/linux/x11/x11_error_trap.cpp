#include "platform/linux/x11/x11_error_trap.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <map>
#include <mutex>
#include <utility>

// Last: Xlib's internal header defines `min` and `max` macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#undef Status
#undef min
#undef max

namespace vo {
namespace {

struct Trap {
  std::function<void(const X11Error&)> sink;
  // Being closed: a new connection that gets the same address replaces the entry.
  bool closing = false;
};

struct Traps {
  std::mutex lock;
  std::map<Display*, Trap> sinks;
  XIOErrorHandler previous_io_handler = nullptr;
};

Traps& traps() {
  static Traps all;
  return all;
}

// Xlib asks each extension hook of the connection before the process-wide handler; a non-zero
// answer means the error has been dealt with.
int on_error(Display* display, xError* error, XExtCodes*, int* result) {
  std::function<void(const X11Error&)> sink;
  {
    std::lock_guard guard(traps().lock);
    const auto found = traps().sinks.find(display);
    if (found == traps().sinks.end()) return 0;
    sink = found->second.sink;
  }
  *result = 0;
  if (sink) sink(X11Error{error->errorCode, error->majorCode, error->sequenceNumber});
  return 1;
}

// Xlib's own handler of a lost connection ends the process. A trapped connection returns, so
// that the connection's exit handler (XSetIOErrorExitHandler) decides; others go to the handler
// installed before.
int on_io_error(Display* display) {
  XIOErrorHandler previous = nullptr;
  {
    std::lock_guard guard(traps().lock);
    if (traps().sinks.contains(display)) return 0;
    previous = traps().previous_io_handler;
  }
  return previous != nullptr ? previous(display) : 0;
}

}  // namespace

void trap_x11_errors(_XDisplay* display, std::function<void(const X11Error&)> sink) {
  static std::once_flag io_handler_installed;
  std::call_once(io_handler_installed, [] {
    XIOErrorHandler previous = XSetIOErrorHandler(on_io_error);
    std::lock_guard guard(traps().lock);
    traps().previous_io_handler = previous;
  });
  {
    std::lock_guard guard(traps().lock);
    traps().sinks[display] = Trap{std::move(sink)};
  }
  // A private extension entry of this connection only carries the hook.
  if (XExtCodes* codes = XAddExtension(display)) XESetError(display, codes->extension, on_error);
}

void close_display_unless_lost(_XDisplay* display, bool connection_lost) {
  if (!connection_lost) {
    XCloseDisplay(display);
    return;
  }
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(display);
#endif
}

void close_trapped_display(_XDisplay* display, bool connection_lost) {
  {
    std::lock_guard guard(traps().lock);
    const auto found = traps().sinks.find(display);
    if (found != traps().sinks.end()) found->second.closing = true;
  }
  // Closing talks to the server; a connection lost only now is still trapped.
  close_display_unless_lost(display, connection_lost);
  std::lock_guard guard(traps().lock);
  const auto found = traps().sinks.find(display);
  if (found != traps().sinks.end() && found->second.closing) traps().sinks.erase(found);
}

}  // namespace vo
