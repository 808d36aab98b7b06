/*
 * Injects keys through the XTEST extension on one X connection and reads what a small window
 * receives on a second one. An injecting call returns once the server has handled the key, and the
 * waiting calls then take the events from the window's connection in order. They discard the
 * events they pass over, so a key skipped by one wait is gone for the next. Remaps, lock state and
 * repeat settings change the X server's shared keyboard and outlast the call.
 */
#include "support/x_key_window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#undef Status

#include <algorithm>

namespace vo::test {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the next event of `display` until the deadline.
bool next_event(Display* display, XEvent* event, Clock::time_point deadline) {
  for (;;) {
    // XPending also reads what has already arrived, so poll runs only when Xlib's own queue is
    // empty; polling first could sleep while an event sits in that queue.
    if (XPending(display) > 0) {
      XNextEvent(display, event);
      return true;
    }
    // Rounded up: with 0.4 ms left poll waits 1 ms, where truncating to 0 would give up early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

// Closing window_display also destroys the window and drops its key grabs.
struct KeyWindow::Impl {
  Display* window_display = nullptr;
  Display* injector = nullptr;
  Window window = 0;
  bool ready = false;

  ~Impl() {
    if (window_display != nullptr) XCloseDisplay(window_display);
    if (injector != nullptr) XCloseDisplay(injector);
  }

  void send(unsigned long keysym, bool press) {
    // No modifier is added: on a usual layout XK_A and XK_a press the same key.
    const KeyCode keycode = XKeysymToKeycode(injector, keysym);
    XTestFakeKeyEvent(injector, keycode, press ? True : False, CurrentTime);
    // Once this returns the server has handled the key.
    XSync(injector, False);
  }
};

KeyWindow::KeyWindow(const std::string& display, bool shown) : impl_(std::make_unique<Impl>()) {
  impl_->window_display = XOpenDisplay(display.c_str());
  impl_->injector = XOpenDisplay(display.c_str());
  // ready() stays false here, and the other methods use both connections unchecked, so callers
  // must test it first.
  if (impl_->window_display == nullptr || impl_->injector == nullptr) return;
  Display* d = impl_->window_display;
  impl_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(d, impl_->window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  // An unmapped window cannot hold the focus, but injecting and grabbing keys need no visible
  // window.
  if (!shown) {
    impl_->ready = true;
    return;
  }
  XMapWindow(d, impl_->window);
  XEvent event;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // Focusing a window that is not yet viewable raises BadMatch, so the map is awaited first.
  while (next_event(d, &event, deadline)) {
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(d, impl_->window, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  impl_->ready = true;
}

KeyWindow::~KeyWindow() = default;

bool KeyWindow::ready() const {
  return impl_->ready;
}

void KeyWindow::press(unsigned long keysym) {
  impl_->send(keysym, true);
}

void KeyWindow::release(unsigned long keysym) {
  impl_->send(keysym, false);
}

void KeyWindow::tap(unsigned long keysym) {
  impl_->send(keysym, true);
  impl_->send(keysym, false);
}

std::optional<std::vector<ReceivedKey>> KeyWindow::received_before_marker(
    unsigned long marker, std::chrono::milliseconds limit) {
  // Events arrive in order, so the marker's press shows that all earlier keys are in. With a
  // tapped before marker F12, the queue holds a down, a up, F12 down, F12 up, and the first two
  // are returned. The marker must differ from the keys under test.
  tap(marker);
  std::vector<ReceivedKey> received;
  const auto deadline = Clock::now() + limit;
  XEvent event;
  while (next_event(impl_->window_display, &event, deadline)) {
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    // Index 0 ignores Shift: Shift with the a key still reads as "a".
    const KeySym keysym = XLookupKeysym(&event.xkey, 0);
    if (keysym == marker) {
      if (event.type == KeyPress) return received;
      // The release of an earlier marker.
      continue;
    }
    const char* name = XKeysymToString(keysym);
    received.push_back({name != nullptr ? name : "?", event.type == KeyPress});
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> KeyWindow::presses_before_marker(
    unsigned long marker, std::chrono::milliseconds limit) {
  auto received = received_before_marker(marker, limit);
  if (!received) return std::nullopt;
  std::vector<std::string> names;
  for (const ReceivedKey& key : *received) {
    if (key.press) names.push_back(key.name);
  }
  return names;
}

bool KeyWindow::wait_for_press(unsigned long keysym, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  XEvent event;
  while (next_event(impl_->window_display, &event, deadline)) {
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == keysym) return true;
  }
  return false;
}

// By default X reports auto-repeat as release and press pairs, so a held key can raise the count
// before it is let go.
bool KeyWindow::wait_for_release(unsigned long keysym, int count, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  XEvent event;
  int seen = 0;
  while (seen < count && next_event(impl_->window_display, &event, deadline)) {
    if (event.type == KeyRelease && XLookupKeysym(&event.xkey, 0) == keysym) ++seen;
  }
  return seen >= count;
}

bool KeyWindow::grab_key_as_other_program(unsigned long keysym, unsigned modifiers) {
  Display* d = impl_->window_display;
  // Static because an Xlib error handler is a plain function that cannot capture.
  static bool refused;
  refused = false;
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) -> int {
    refused = true;
    return 0;
  });
  XGrabKey(d, XKeysymToKeycode(d, keysym), modifiers, DefaultRootWindow(d), False, GrabModeAsync,
           GrabModeAsync);
  // A refused grab comes back later as an error event, so the round trip must finish before the
  // previous handler returns.
  XSync(d, False);
  XSetErrorHandler(previous);
  return !refused;
}

void KeyWindow::ungrab_key_as_other_program(unsigned long keysym, unsigned modifiers) {
  Display* d = impl_->window_display;
  XUngrabKey(d, XKeysymToKeycode(d, keysym), modifiers, DefaultRootWindow(d));
  XSync(d, False);
}

void KeyWindow::set_num_lock(bool on) {
  Display* d = impl_->window_display;
  XkbStateRec state;
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return;
  const unsigned num_lock = XkbKeysymToModifiers(d, XK_Num_Lock);
  // Num Lock toggles, so it is tapped only when the state differs: locked 0x12 with mask 0x10
  // counts as on.
  if (((state.locked_mods & num_lock) != 0) != on) tap(XK_Num_Lock);
}

bool KeyWindow::set_autorepeat(std::chrono::milliseconds delay,
                               std::chrono::milliseconds interval) {
  Display* d = impl_->window_display;
  XAutoRepeatOn(d);
  const bool set = XkbSetAutoRepeatRate(d, XkbUseCoreKbd, static_cast<unsigned>(delay.count()),
                                        static_cast<unsigned>(interval.count()));
  XSync(d, False);
  return set;
}

std::optional<unsigned> KeyWindow::remap(unsigned long keysym, unsigned long replacement) {
  Display* d = impl_->window_display;
  const KeyCode keycode = XKeysymToKeycode(d, keysym);
  if (keycode == 0) return std::nullopt;
  // Fills the plain and the Shift level alike. The keycode is returned because the old keysym may
  // no longer lead to this key.
  KeySym replacements[] = {replacement, replacement};
  XChangeKeyboardMapping(d, keycode, 2, replacements, 1);
  XSync(d, False);
  return keycode;
}

void KeyWindow::press_keycode(unsigned keycode) {
  XTestFakeKeyEvent(impl_->injector, keycode, True, CurrentTime);
  XSync(impl_->injector, False);
}

void KeyWindow::release_keycode(unsigned keycode) {
  XTestFakeKeyEvent(impl_->injector, keycode, False, CurrentTime);
  XSync(impl_->injector, False);
}

void KeyWindow::tap_keycode(unsigned keycode) {
  press_keycode(keycode);
  release_keycode(keycode);
}

}  // namespace vo::test
