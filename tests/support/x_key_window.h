#pragma once
// A plain X window of the test's own that takes the input focus and records the keys it
// receives, with synthetic key input (XTest) on the same display: for tests and benchmarks of
// key handling on a private X server, where no window manager moves the focus. Keys are named
// by keysym (X11/keysym.h); received keys by the keysym's name ("space", "Escape", "a").
//
// Every wait is bounded by the limit it is given.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vo::test {

struct ReceivedKey {
  std::string name;
  bool press = false;

  bool operator==(const ReceivedKey&) const = default;
};

class KeyWindow {
 public:
  // Opens two connections to `display` (the window's and the injector's), maps the window and
  // gives it the focus; a window not `shown` is neither (a program that only grabs or types).
  explicit KeyWindow(const std::string& display, bool shown = true);
  ~KeyWindow();
  KeyWindow(const KeyWindow&) = delete;
  KeyWindow& operator=(const KeyWindow&) = delete;

  bool ready() const;

  // Synthetic key events through the server's XTEST keyboard; the server has handled each when
  // the call returns.
  void press(unsigned long keysym);
  void release(unsigned long keysym);
  void tap(unsigned long keysym);

  // Taps `marker` and returns every key the window received before the marker's press: since
  // the server keeps the order of key events, a key that was going to arrive has arrived by
  // then. None when the marker did not come within the limit.
  std::optional<std::vector<ReceivedKey>> received_before_marker(
      unsigned long marker, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The presses' names only.
  std::optional<std::vector<std::string>> presses_before_marker(
      unsigned long marker, std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Waits for the press of `keysym`, dropping every other event; false at the limit.
  bool wait_for_press(unsigned long keysym, std::chrono::milliseconds limit);
  // Waits for `count` releases of `keysym`, dropping every other event; false at the limit.
  bool wait_for_release(unsigned long keysym, int count, std::chrono::milliseconds limit);

  // Holds a passive grab of the key with these modifier bits (ShiftMask, ControlMask, ...) on
  // the root window, as another program would; false when the server refused it.
  bool grab_key_as_other_program(unsigned long keysym, unsigned modifiers);
  // Lets that grab go, as the other program does when it quits or drops the shortcut.
  void ungrab_key_as_other_program(unsigned long keysym, unsigned modifiers);

  // Turns the Num Lock on or off by tapping it when its state differs.
  void set_num_lock(bool on);
  // Autorepeat of held keys: first repeat after `delay`, then every `interval`.
  bool set_autorepeat(std::chrono::milliseconds delay, std::chrono::milliseconds interval);

  // Gives the keycode that now produces `keysym` the keysym `replacement` instead, as a keyboard
  // layout change does; its keycode, none when no key produces `keysym`.
  std::optional<unsigned> remap(unsigned long keysym, unsigned long replacement);
  void press_keycode(unsigned keycode);
  void release_keycode(unsigned keycode);
  void tap_keycode(unsigned keycode);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vo::test
