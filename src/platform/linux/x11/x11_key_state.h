#pragma once
// The keys down now on an X11 display, asked of the server (XQueryKeymap) on a connection of
// this object's own: the release checks' view of the keyboard, which sees a release even when no
// key event reported it. Each question is one round trip to the server.
//
// Threading: callable from any thread; calls are serialised on the connection.

#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"
#include "platform/key_state.h"
#include "platform/linux/x11/x11_key_codes.h"

namespace vo {

class X11KeyState final : public KeyState {
 public:
  // Connects to `display_name` (DISPLAY when empty).
  static Result<std::unique_ptr<X11KeyState>> open(const std::string& display_name = {});
  ~X11KeyState() override;
  X11KeyState(const X11KeyState&) = delete;
  X11KeyState& operator=(const X11KeyState&) = delete;

  // Up for every key once the connection is lost.
  bool is_down(std::uint32_t virtual_key) const override;

 private:
  explicit X11KeyState(_XDisplay* display);

  mutable std::mutex lock_;
  _XDisplay* display_;
  mutable X11KeyMap map_;
  mutable bool connection_lost_ = false;
  int xkb_event_type_ = 0;
};

}  // namespace vo
