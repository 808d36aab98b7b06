#pragma once
// Keeps the process alive when another client destroys a window's X window: the errors the
// loss brings are dropped (x11_window_loss_errors.h) until GDK has taken the window down, which
// it does as it turns the server's notice into its own event. Main thread only, as GDK's display
// is.

typedef struct _GtkWidget GtkWidget;

namespace vo {

class WindowLossGuard {
 public:
  // `window` must outlive this object.
  explicit WindowLossGuard(GtkWidget* window);
  ~WindowLossGuard();
  WindowLossGuard(const WindowLossGuard&) = delete;
  WindowLossGuard& operator=(const WindowLossGuard&) = delete;

  GtkWidget* window() const { return window_; }

 private:
  GtkWidget* window_;
};

}  // namespace vo
