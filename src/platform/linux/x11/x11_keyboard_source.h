#pragma once
// The desktop's key events on X11, on display connections of this object's own, read on the
// thread that calls `run`.
//
// Every key of every application is observed through XInput 2 raw key events on the root window
// (all master keyboards); raw events arrive whatever window has the focus and whatever other
// program grabs the keyboard. A table of the keycodes down, kept from those events, gives the
// handler the keys that were down just before each event. A release of a key that is not down,
// which raw events repeat now and then, is dropped. When the keyboard devices or the focus change
// behind the table's back, the keys the server no longer holds are released to the handler (a
// keyboard unplugged with a key down never reports its release). The table is by keycode, so a
// keyboard mapping change only renames its keys and moves the grabs. Synthetic input is told
// apart by its source device: the server's XTEST keyboards.
//
// Observing cannot take a key away from the focused application, so each grabbed key is also
// held with a synchronous passive grab on the root window, once for every combination of the
// lock keys (Caps, Num and Scroll Lock): its press freezes the keyboard until the handler has
// answered, then the press is either dropped (swallowed) or replayed to the focused window as if
// no grab existed (passed on). Keys that are not grabbed never wait for the handler. A grab that
// another program already holds (BadAccess) is left to it, reported once on the standard error
// stream and answered by `set_grabs`. `held_elsewhere` looks by asking the server for each grab
// that is not in place and letting go at once of those it grants.
//
// Threading: `open` on any thread; `run` once, on one thread, which then owns the connection;
// `set_grabs`, `held_elsewhere` and `stop` from any thread. Destroy the object only after `run` has
// returned (or when it never ran).

#include <memory>
#include <string>

#include "common/result.h"
#include "platform/keyboard_source.h"

namespace vo {

class X11KeyboardSource final : public KeyboardSource {
 public:
  // Connects to `display_name` (DISPLAY when empty) and checks that the server offers XInput
  // 2.1 or later. Errors: "cannot open the X display", "the X server has no XInput 2.1".
  static Result<std::unique_ptr<X11KeyboardSource>> open(const std::string& display_name = {});
  ~X11KeyboardSource() override;
  X11KeyboardSource(const X11KeyboardSource&) = delete;
  X11KeyboardSource& operator=(const X11KeyboardSource&) = delete;

  Status run(Handler handler) override;
  std::vector<KeyGrab> set_grabs(std::vector<KeyGrab> grabs) override;
  std::vector<KeyGrab> held_elsewhere(const std::vector<KeyGrab>& grabs) override;
  void stop() override;

  struct Connection;

 private:
  explicit X11KeyboardSource(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace vo
