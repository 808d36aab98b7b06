#pragma once
// Keeps the process alive when another client destroys a window's X window (xdotool, a window
// manager that closes hard). The X server frees the window's pictures with it; GDK, taking its
// side of the window down when it hears of it, still frees the window's drawing surface, whose
// Render picture is then gone, and the server's error for that request would end the process in
// GDK's error handler. The requests GDK makes while it takes such a window down are made under an
// error trap of the display, so their errors are dropped. Main thread only.

typedef struct _GtkWidget GtkWidget;

namespace vo {

class XWindowLossGuard {
 public:
  // `window` must outlive this object.
  explicit XWindowLossGuard(GtkWidget* window);
  ~XWindowLossGuard();
  XWindowLossGuard(const XWindowLossGuard&) = delete;
  XWindowLossGuard& operator=(const XWindowLossGuard&) = delete;

  GtkWidget* window() const { return window_; }

 private:
  GtkWidget* window_;
};

}  // namespace vo
