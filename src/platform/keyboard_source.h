#pragma once
// The desktop's key events as the keyboard hook sees them: every press and release of every
// application, in order, before the focused application acts on it, with the keys that were down
// just before it. The hook answers each press with pass or swallow.
//
// A desktop may be unable to take an observed key away from the focused application. The hook
// therefore names, in advance, the keys it may swallow in its current state (`set_grabs`); only a
// press of a grabbed key can be swallowed, every other press reaches the application whatever the
// verdict. A grabbed key whose verdict is pass reaches the application unchanged.
//
// Keys are named by Windows virtual-key codes (platform/key_state.h), 0 for a key that has none.
//
// Threading: `run` blocks the thread that calls it and calls the handler on that thread, one
// event at a time; `set_grabs`, `held_elsewhere` and `stop` may be called from any thread, also
// from the handler.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"
#include "platform/key_state.h"

namespace vo {

struct KeyEvent {
  std::uint32_t virtual_key = 0;
  bool down = false;
  // Synthetic input (a program typing, this program's own paste included) rather than a
  // keyboard.
  bool injected = false;

  bool operator==(const KeyEvent&) const = default;
};

enum class KeyVerdict { Pass, Swallow };

// A key the hook may swallow: the main key with exactly these modifiers held, or with any.
// Lock keys (Caps Lock, Num Lock, Scroll Lock) never count as modifiers.
struct KeyGrab {
  std::uint32_t virtual_key = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool win = false;
  bool any_modifiers = false;

  bool operator==(const KeyGrab&) const = default;
};

class KeyboardSource {
 public:
  // `keys_before` answers for the moment just before the event; it is valid only during the call.
  // The verdict of a release is ignored.
  using Handler = std::function<KeyVerdict(const KeyEvent& event, const KeyState& keys_before)>;

  virtual ~KeyboardSource() = default;

  // Delivers events to `handler` until `stop` is called (success) or the desktop connection
  // fails (its reason). Called at most once.
  virtual Status run(Handler handler) = 0;

  // Replaces the keys that may be swallowed; they are in place when it returns. From another
  // thread than run's it waits for run's thread (at most about a second), also for a run that has
  // not begun yet. Answers the grabs of `grabs` that another program holds (the desktop refused
  // them, for some or all of their keys and lock-key states), as far as known when it returns:
  // such a key is still observed, but it reaches that program and is not swallowed. A grab with
  // any modifiers is never among them: another program that holds some of its chords leaves it
  // the others. Each refused key is also reported once on the standard error stream.
  virtual std::vector<KeyGrab> set_grabs(std::vector<KeyGrab> grabs) = 0;

  // Answers which of `grabs` another program holds now, as `set_grabs` would if it asked for
  // them, while the grabs in place stay as they are: a key is taken only for the instant of the
  // look (a press in that instant is answered as always). One exception: a grab in place that
  // the desktop refused before and whose key another program has let go since is taken for good,
  // as `set_grabs` asked. A grab with any modifiers is never among the answer. Waits for run's
  // thread as `set_grabs` does; knows nothing (an empty answer) once run has ended.
  virtual std::vector<KeyGrab> held_elsewhere(const std::vector<KeyGrab>& grabs) = 0;

  // Makes `run` return soon; keys grabbed are released.
  virtual void stop() = 0;
};

}  // namespace vo
