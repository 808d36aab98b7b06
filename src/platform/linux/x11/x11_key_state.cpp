#include "platform/linux/x11/x11_key_state.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#undef Status

#include "platform/linux/x11/x11_error_trap.h"

namespace vo {

namespace {

void on_connection_lost(Display*, void* user_data) {
  *static_cast<bool*>(user_data) = true;
}

}  // namespace

Result<std::unique_ptr<X11KeyState>> X11KeyState::open(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) return fail("cannot open the X display");
  return std::unique_ptr<X11KeyState>(new X11KeyState(display));
}

X11KeyState::X11KeyState(_XDisplay* display) : display_(display) {
  // Nothing this object asks can fail; an error is dropped rather than ending the process.
  trap_x11_errors(display_, nullptr);
  // Returning from this handler makes the failing call return instead of ending the process.
  XSetIOErrorExitHandler(display_, on_connection_lost, &connection_lost_);
  // An XKB client hears of keyboard mapping changes only through XKB's own events.
  int opcode = 0;
  int error = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (XkbQueryExtension(display_, &opcode, &xkb_event_type_, &error, &major, &minor)) {
    constexpr unsigned kMapEvents = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(display_, XkbUseCoreKbd, kMapEvents, kMapEvents);
  } else {
    xkb_event_type_ = 0;
  }
  map_ = X11KeyMap::read(display_);
}

X11KeyState::~X11KeyState() {
  close_trapped_display(display_, connection_lost_);
}

bool X11KeyState::is_down(std::uint32_t virtual_key) const {
  std::lock_guard guard(lock_);
  if (connection_lost_) return false;
  // A keyboard mapping change arrives as an event: read the new mapping first.
  bool mapping_changed = false;
  while (!connection_lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (xkb_event_type_ != 0 && event.type == xkb_event_type_) mapping_changed = true;
    if (event.type == MappingNotify && event.xmapping.request != MappingPointer) {
      XRefreshKeyboardMapping(&event.xmapping);
      mapping_changed = true;
    }
  }
  if (mapping_changed && !connection_lost_) map_ = X11KeyMap::read(display_);
  char keymap[32] = {};
  XQueryKeymap(display_, keymap);
  if (connection_lost_) return false;
  return map_.is_down(keycodes_down_from_keymap(keymap), virtual_key);
}

}  // namespace vo
