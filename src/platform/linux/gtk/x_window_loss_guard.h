#pragma once
// Keeps the process alive when another client destroys a window's X window (xdotool, a window
// manager that closes hard). The server fails each request naming the window, or what went with
// it, that it handles after the window is gone: those GDK made before it heard of the loss (a
// window destroyed while it is drawn: a pixmap to draw in, a cursor) and those it makes while it
// takes its side of the window down (it frees the window's drawing surface, whose Render picture
// went with the window). GDK's error handler would end the process on their errors; the errors of
// the requests the server handled from the loss until GDK has taken the window down are dropped
// before they reach it. Main thread only, as GDK's display is.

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
