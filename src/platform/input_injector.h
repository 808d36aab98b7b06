#pragma once
// Synthetic keyboard input: key events that the desktop delivers to the window that has the
// keyboard focus, as if the user had typed them.
//
// Threading: callable from any thread; a KeyInjection belongs to the thread that opened it.
// Errors are the input system's own short descriptions; callers put them into their messages.

#include <memory>
#include <string>

#include "common/result.h"

namespace vo {

// The keys a paste types. `V` is the key that produces the character "v" in the current
// keyboard layout.
enum class InjectedKey { Control, Shift, V };

// One run of synthetic key events. Dropping it releases every key it pressed and did not
// release, so a failed run never leaves a key held down.
class KeyInjection {
 public:
  virtual ~KeyInjection() = default;

  // Releases every modifier key that is down now (Shift, Ctrl, Alt, Super, ...), including keys
  // the user still holds, so that the keys sent next are not read as part of another chord.
  virtual Status release_held_modifiers() = 0;
  virtual Status press(InjectedKey key) = 0;
  virtual Status release(InjectedKey key) = 0;
  // A press and a release.
  virtual Status click(InjectedKey key) = 0;
};

// The two parts of a window's WM_CLASS: the instance name and the class name.
struct WindowClass {
  std::string instance;
  std::string class_name;

  bool operator==(const WindowClass&) const = default;
};

class InputInjector {
 public:
  virtual ~InputInjector() = default;

  // Starts a run of key events; fails when synthetic input is not available.
  virtual Result<std::unique_ptr<KeyInjection>> open() = 0;

  // The class of the window that has the keyboard focus (or of the nearest window above it that
  // names one); both parts empty when nothing has the focus or no window names a class.
  virtual WindowClass focused_window_class() = 0;
};

}  // namespace vo
