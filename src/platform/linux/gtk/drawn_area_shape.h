#pragma once
// A transparent window on a screen without a compositing manager: nothing blends the window with
// what lies below it, so every clear pixel of it shows black. While the screen has no compositing
// manager, the window is shaped (an X shape mask) to the parts its page says it draws; with one,
// it has no shape. The switch follows the screen's "composited-changed" both ways. GTK drops a
// widget's shape when it unrealizes it (as when another client destroyed its X window), and the
// page reports only changes of what it draws, so the shape is applied again whenever the window
// is realized, that is whenever it gets a new X window. Main thread only.

#include <functional>
#include <optional>
#include <vector>

#include "platform/linux/gtk/drawn_area.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkScreen GdkScreen;

namespace vo {

class DrawnAreaShape {
 public:
  // `window` must outlive this object. Until the page says what it draws, a window without a
  // compositing manager shows nothing. `on_composited` is told whether the screen has a
  // compositing manager, first from the constructor, then on every change, before the shape
  // follows.
  DrawnAreaShape(GtkWidget* window, std::function<void(bool composited)> on_composited);
  ~DrawnAreaShape();
  DrawnAreaShape(const DrawnAreaShape&) = delete;
  DrawnAreaShape& operator=(const DrawnAreaShape&) = delete;

  void set_drawn_area(std::vector<DrawnShape> shapes);
  // The trampoline of the screen's "composited-changed" and the window's "realize".
  void apply();

 private:
  GtkWidget* window_;
  GdkScreen* screen_;
  std::function<void(bool)> on_composited_;
  std::vector<DrawnShape> shapes_;
  std::optional<bool> composited_;  // none before the first apply
};

}  // namespace vo
