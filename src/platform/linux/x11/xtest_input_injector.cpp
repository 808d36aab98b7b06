/*
 * Sends synthetic key presses and releases to an X server and looks up the class of the focused
 * window. One heap-allocated connection record holds the display, the loss flag and any borrowed
 * key code; the injector and each run it opens share it. A run locks the record, checks that it is
 * usable, turns the key into a key code and sends the event, noting what it pressed so its
 * destructor can release it. The record's own helpers do not lock, so their callers must already
 * hold the mutex, which is not recursive.
 */
#include "platform/linux/x11/xtest_input_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's `Status` macro would hide the program's own Status type.
#undef Status

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/x11/x11_error_routing.h"
#include "platform/linux/x11/x11_error_trap.h"

namespace vo {

namespace {

constexpr char kNoDisplayText[] = "cannot open the X display";
constexpr char kNoXTestText[] = "the X server has no XTEST extension";
constexpr char kConnectionLostText[] = "the connection to the X display was lost";
constexpr char kNoKeyText[] = "no key of the keyboard can type it";

// How far up from the focused window the class is looked for; real trees are a few levels deep.
constexpr int kMaxWindowLevels = 32;

void on_connection_lost(Display*, void* user_data);

}  // namespace

struct XTestInputInjector::Connection {
  // Held for every use of the display.
  std::mutex lock;
  Display* display = nullptr;
  bool has_xtest = false;
  // Set from inside whichever Xlib call hits the broken connection, so it is tested again after
  // calls that talk to the server as well as before them.
  bool connection_lost = false;
  // A key code without symbols that was given "v" because the layout had none; restored when the
  // connection closes.
  std::optional<KeyCode> borrowed_v;

  // The order decides which reason is reported: without a display `has_xtest` is also still false,
  // and testing it first would blame the extension.
  std::optional<std::string> unusable() const {
    if (display == nullptr) return kNoDisplayText;
    if (connection_lost) return kConnectionLostText;
    if (!has_xtest) return kNoXTestText;
    return std::nullopt;
  }

  // The key code that types `keysym` at level 0 in the active group; none when no key does.
  std::optional<KeyCode> key_in_active_group(KeySym keysym) {
    // The group is asked for on each lookup, since the user may switch layouts between two keys.
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    XkbDescPtr keyboard = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
    if (keyboard == nullptr) return std::nullopt;
    std::optional<KeyCode> found;
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && !found; ++code) {
      // Keys can have different numbers of groups. With group 1 active, a key that has one group
      // (index 0) is skipped, because the symbol lookup below would index past its own groups.
      if (state.group >= XkbKeyNumGroups(keyboard, code)) continue;
      if (XkbKeySymEntry(keyboard, code, 0, state.group) == keysym) {
        found = static_cast<KeyCode>(code);
      }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return found;
  }

  // A key code that maps to nothing, now given the letter v (V with Shift).
  std::optional<KeyCode> borrow_key_for_v() {
    // Lends at most one key code: later calls get the same one back without touching the mapping
    // again.
    if (borrowed_v) return borrowed_v;
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code),
                                      max_code - min_code + 1, &per_code);
    if (map == nullptr) return std::nullopt;
    std::optional<KeyCode> free_code;
    // From the top: the highest codes are the ones no physical key sends.
    for (int code = max_code; code >= min_code && !free_code; --code) {
      bool empty = true;
      for (int i = 0; i < per_code && empty; ++i) {
        // The table is a flat array with `per_code` symbols for each key code. With min_code 8 and
        // per_code 7, symbol 1 of code 10 is at (10 - 8) * 7 + 1 = 15. A single symbol in the row
        // rules the code out.
        empty = map[(code - min_code) * per_code + i] == NoSymbol;
      }
      if (empty) free_code = static_cast<KeyCode>(code);
    }
    XFree(map);
    if (!free_code) return std::nullopt;
    KeySym letters[] = {XK_v, XK_V};
    XChangeKeyboardMapping(display, *free_code, 2, letters, 1);
    // Waits until the server has handled the new mapping, and brings a lost connection to light
    // before the loan is recorded.
    XSync(display, False);
    if (connection_lost) return std::nullopt;
    borrowed_v = free_code;
    return borrowed_v;
  }

  void give_back_borrowed_key() {
    // Does nothing when no key was lent or the server can no longer be reached. It must run while
    // the display is still open.
    if (!borrowed_v || display == nullptr || connection_lost) return;
    KeySym nothing[] = {NoSymbol};
    XChangeKeyboardMapping(display, *borrowed_v, 1, nothing, 1);
    XSync(display, False);
    borrowed_v.reset();
  }

  // Control and Shift come from the general keysym lookup, but V has to be typed by the active
  // group, so it is searched there first and a key is borrowed only when that finds none.
  Result<KeyCode> key_code(InjectedKey key) {
    std::optional<KeyCode> code;
    switch (key) {
      case InjectedKey::Control:
        code = XKeysymToKeycode(display, XK_Control_L);
        break;
      case InjectedKey::Shift:
        code = XKeysymToKeycode(display, XK_Shift_L);
        break;
      case InjectedKey::V:
        code = key_in_active_group(XK_v);
        if (!code) code = borrow_key_for_v();
        break;
    }
    // Tested before the missing key, since a lost connection can also make the lookup come back
    // empty. A code of 0 is how `XKeysymToKeycode` says that no key has the symbol.
    if (connection_lost) return fail(kConnectionLostText);
    if (!code || *code == 0) return fail(kNoKeyText);
    return *code;
  }

  Status send(KeyCode code, bool down) {
    if (!XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime)) {
      return fail(kConnectionLostText);
    }
    // Xlib buffers requests, so without the flush the event could wait in this process. Flushing
    // does not wait for the server to handle it.
    XFlush(display);
    if (connection_lost) return fail(kConnectionLostText);
    return ok();
  }

  // The key codes of every modifier (Lock aside: Caps Lock is a state, not a held chord key)
  // that the keyboard reports down now.
  std::vector<KeyCode> held_modifier_keys() {
    std::vector<KeyCode> held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (modifiers == nullptr) return held;
    // The modifier map has eight rows of `max_keypermod` codes, where 0 marks an unused slot.
    for (int index = 0; index < 8; ++index) {
      if (index == LockMapIndex) continue;
      for (int i = 0; i < modifiers->max_keypermod; ++i) {
        const KeyCode code = modifiers->modifiermap[index * modifiers->max_keypermod + i];
        if (code == 0) continue;
        // The server reports one bit per key code, 32 bytes for 256 codes: code 50 is bit 2 of
        // byte 6.
        const bool down = (keys[code / 8] & (1 << (code % 8))) != 0;
        // One key code can be listed under several modifiers; the search keeps it from being
        // released twice.
        if (down && std::find(held.begin(), held.end(), code) == held.end()) held.push_back(code);
      }
    }
    XFreeModifiermap(modifiers);
    return held;
  }
};

namespace {

// Xlib calls this after an I/O error in place of its default, which exits the process. Returning
// lets the failed call return to its caller, which then finds the flag set.
void on_connection_lost(Display*, void* user_data) {
  static_cast<XTestInputInjector::Connection*>(user_data)->connection_lost = true;
}

// One run: remembers what it pressed so that dropping it releases what is still down.
class XTestKeyInjection final : public KeyInjection {
 public:
  explicit XTestKeyInjection(std::shared_ptr<XTestInputInjector::Connection> connection)
      : connection_(std::move(connection)) {}

  ~XTestKeyInjection() override {
    std::lock_guard guard(connection_->lock);
    // The injector may have been destroyed before this run; the display is then null and no
    // release can be sent.
    if (connection_->unusable()) return;
    for (KeyCode code : pressed_) (void)connection_->send(code, false);
  }

  Status release_held_modifiers() override {
    std::lock_guard guard(connection_->lock);
    if (auto reason = connection_->unusable()) return fail(*reason);
    for (KeyCode code : connection_->held_modifier_keys()) {
      if (auto sent = connection_->send(code, false); !sent) return sent;
      // Released here, so the destructor need not release it again, even if this run had pressed
      // it.
      std::erase(pressed_, code);
    }
    // Waiting for the server to have handled the releases keeps them ahead of the next keys
    // for every client.
    XSync(connection_->display, False);
    return ok();
  }

  Status press(InjectedKey key) override {
    std::lock_guard guard(connection_->lock);
    if (auto reason = connection_->unusable()) return fail(*reason);
    auto code = connection_->key_code(key);
    if (!code) return fail(code.error());
    if (auto sent = connection_->send(*code, true); !sent) return sent;
    // Noted only once the press has been sent, so a failed press leaves nothing to release.
    pressed_.push_back(*code);
    return ok();
  }

  Status release(InjectedKey key) override {
    std::lock_guard guard(connection_->lock);
    if (auto reason = connection_->unusable()) return fail(*reason);
    auto code = connection_->key_code(key);
    if (!code) return fail(code.error());
    if (auto sent = connection_->send(*code, false); !sent) return sent;
    std::erase(pressed_, *code);
    return ok();
  }

  // Takes no lock itself, because `press` and `release` each do and a second lock on the same
  // thread would deadlock. Another run's keys may therefore come between the two. If the release
  // fails, the code stays in `pressed_` and the destructor tries again.
  Status click(InjectedKey key) override {
    if (auto pressed = press(key); !pressed) return pressed;
    return release(key);
  }

 private:
  std::shared_ptr<XTestInputInjector::Connection> connection_;
  std::vector<KeyCode> pressed_;
};

// WM_CLASS of `window`, when it names one.
std::optional<WindowClass> class_of(Display* display, Window window) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return std::nullopt;
  WindowClass found;
  if (hint.res_name != nullptr) {
    found.instance = hint.res_name;
    XFree(hint.res_name);
  }
  if (hint.res_class != nullptr) {
    found.class_name = hint.res_class;
    XFree(hint.res_class);
  }
  // Two empty names count as no class, so the caller goes on to the parent window.
  if (found.instance.empty() && found.class_name.empty()) return std::nullopt;
  return found;
}

// The window manager's idea of the active window, for a focus of None or PointerRoot.
Window active_window(Display* display) {
  // True asks only for an existing atom: None means that nobody has ever named this property on
  // the server, so it cannot be set.
  const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
  if (property == None) return None;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window active = None;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW,
                         &type, &format, &items, &after, &data) == Success &&
      data != nullptr && items == 1 && format == 32) {
    // Xlib hands out format 32 items as `unsigned long`, 8 bytes each on 64-bit Linux, so reading
    // a 32-bit type here would be wrong.
    active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return active;
}

}  // namespace

XTestInputInjector::XTestInputInjector(std::string display_name)
    : connection_(std::make_shared<Connection>()) {
  XInitThreads();
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) return;
  ignore_x_errors_of(display);
  // The record is on the heap and outlives the open display, so the raw pointer given to Xlib
  // stays valid.
  XSetIOErrorExitHandler(display, on_connection_lost, connection_.get());
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  connection_->has_xtest =
      XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == True;
  connection_->display = display;
}

XTestInputInjector::~XTestInputInjector() {
  std::lock_guard guard(connection_->lock);
  if (connection_->display == nullptr) return;
  // The mapping belongs to the server and would outlast this connection, so it is restored before
  // the close.
  connection_->give_back_borrowed_key();
  close_display_unless_lost(connection_->display, connection_->connection_lost);
  stop_ignoring_x_errors_of(connection_->display);
  // Runs still alive share the record; the null display makes their later calls fail instead of
  // using a closed connection.
  connection_->display = nullptr;
}

Result<std::unique_ptr<KeyInjection>> XTestInputInjector::open() {
  std::lock_guard guard(connection_->lock);
  if (auto reason = connection_->unusable()) return fail(*reason);
  return std::unique_ptr<KeyInjection>(std::make_unique<XTestKeyInjection>(connection_));
}

WindowClass XTestInputInjector::focused_window_class() {
  std::lock_guard guard(connection_->lock);
  // XTEST is not required here, since looking up the window only reads from the server.
  if (connection_->display == nullptr || connection_->connection_lost) return {};
  Display* display = connection_->display;
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  if (window == None || window == PointerRoot) window = active_window(display);
  const Window root = DefaultRootWindow(display);
  // The focus is often on an inner window without a class, so the search climbs through the
  // parents and stops at the root, at the level limit or when a window can no longer be queried.
  for (int level = 0; level < kMaxWindowLevels && window != None && window != root; ++level) {
    if (auto found = class_of(display, window)) return *found;
    Window parent = None;
    Window tree_root = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &tree_root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  return {};
}

}  // namespace vo
