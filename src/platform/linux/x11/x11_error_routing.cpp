/*
 * Keeps one locked set of connections whose protocol errors are dropped; the process-wide Xlib
 * handler looks each failing connection up there and forwards the rest.
 */
#include "platform/linux/x11/x11_error_routing.h"

#include <mutex>
#include <set>

namespace vo {
namespace {

struct ErrorRouting {
  std::mutex lock;
  std::set<Display*> displays;
  XErrorHandler previous = nullptr;
};

ErrorRouting& error_routing() {
  static ErrorRouting routing;
  return routing;
}

int route_x_error(Display* display, XErrorEvent* error) {
  ErrorRouting& routing = error_routing();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard guard(routing.lock);
    if (routing.displays.contains(display)) return 0;
    // Copied out so that the call below runs without the lock, which is not recursive.
    previous = routing.previous;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

void ignore_x_errors_of(Display* display) {
  static std::once_flag installed;
  ErrorRouting& routing = error_routing();
  // A second installation would record route_x_error as its own predecessor and recurse without
  // end.
  std::call_once(installed, [&] {
    XErrorHandler previous = XSetErrorHandler(route_x_error);
    std::lock_guard guard(routing.lock);
    routing.previous = previous;
  });
  std::lock_guard guard(routing.lock);
  routing.displays.insert(display);
}

void stop_ignoring_x_errors_of(Display* display) {
  ErrorRouting& routing = error_routing();
  std::lock_guard guard(routing.lock);
  // An entry left behind would also silence a later connection at the same address.
  routing.displays.erase(display);
}

}  // namespace vo
