#pragma once
// A desktop of the test's own: an X server (PrivateXServer) with openbox managing its windows,
// giving the focus to new ones and naming the active one, and optionally xcompmgr. Everything is
// stopped with the object.

#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/private_x_server.h"

namespace vo::test {

class PrivateDesktop {
 public:
  explicit PrivateDesktop(const std::string& geometry = "640x480x24", bool compositor = false);

  const std::string& display() const { return server_.display(); }
  bool server_running() const { return server_.running(); }
  // True once the window manager has announced itself on the root window (and the compositor,
  // when asked for, runs).
  bool running() const { return managed_ && (!want_compositor_ || compositor_); }

  // Starts the compositing manager (when it does not run yet); whether it was started. Stops it,
  // as a user who turns compositing off does.
  bool start_compositor();
  void stop_compositor() { compositor_.reset(); }

 private:
  PrivateXServer server_;
  bool want_compositor_;
  bool managed_ = false;
  std::optional<ChildProcess> window_manager_;
  std::optional<ChildProcess> compositor_;
};

}  // namespace vo::test
