#pragma once
// Synthetic keyboard input on X11 through the XTEST extension, on a display connection of its
// own. Keys are found in the keyboard mapping as it is at the moment of each run: the key for
// "v" is looked up in the active layout (XKB group); when that layout has no such key, a free
// key code is given the character for as long as this object lives.
//
// Threading: callable from any thread; the runs of several threads take turns on the one
// connection. A lost connection to the X server makes every later run fail instead of ending
// the process.

#include <memory>
#include <string>

#include "platform/input_injector.h"

namespace vo {

class XTestInputInjector : public InputInjector {
 public:
  // Connects to `display_name` (DISPLAY when empty). When the display cannot be opened or has no
  // XTEST, every run fails with that reason.
  explicit XTestInputInjector(std::string display_name = {});
  // Gives a borrowed key code its empty mapping back and closes the connection.
  ~XTestInputInjector() override;
  XTestInputInjector(const XTestInputInjector&) = delete;
  XTestInputInjector& operator=(const XTestInputInjector&) = delete;

  Result<std::unique_ptr<KeyInjection>> open() override;
  WindowClass focused_window_class() override;

  struct Connection;

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace vo
