#include "platform/linux/gtk/drawn_area_shape.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vo {

namespace {

void on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<DrawnAreaShape*>(data)->apply();
}

// Adds the pixels whose centres lie inside the rounded rectangle, one row of pixels at a time.
void add_shape(cairo_region_t* region, const DrawnShape& shape) {
  if (!(shape.width > 0) || !(shape.height > 0)) return;
  const double radius = std::clamp(shape.radius, 0.0, std::min(shape.width, shape.height) / 2);
  const double left = shape.x, right = shape.x + shape.width;
  const double top = shape.y, bottom = shape.y + shape.height;
  for (int row = static_cast<int>(std::floor(top)); row < std::ceil(bottom); ++row) {
    const double y = row + 0.5;
    if (y < top || y > bottom) continue;
    // How far the corners' arcs cut into this row.
    const double dy = std::max({top + radius - y, y - (bottom - radius), 0.0});
    const double inset = radius - std::sqrt(std::max(radius * radius - dy * dy, 0.0));
    const int from = static_cast<int>(std::ceil(left + inset - 0.5));
    const int to = static_cast<int>(std::floor(right - inset - 0.5));  // last pixel, included
    if (to < from) continue;
    const cairo_rectangle_int_t span{from, row, to - from + 1, 1};
    cairo_region_union_rectangle(region, &span);
  }
}

}  // namespace

DrawnAreaShape::DrawnAreaShape(GtkWidget* window, std::function<void(bool)> on_composited)
    : window_(window),
      screen_(gtk_widget_get_screen(window)),
      on_composited_(std::move(on_composited)) {
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
  apply();
}

DrawnAreaShape::~DrawnAreaShape() {
  g_signal_handlers_disconnect_by_data(screen_, this);
}

void DrawnAreaShape::set_drawn_area(std::vector<DrawnShape> shapes) {
  if (shapes == shapes_) return;
  shapes_ = std::move(shapes);
  apply();
}

void DrawnAreaShape::apply() {
  const bool composited = gdk_screen_is_composited(screen_);
  if (on_composited_ && composited != composited_) on_composited_(composited);
  composited_ = composited;
  if (composited) {
    if (std::exchange(shaped_, false)) gtk_widget_shape_combine_region(window_, nullptr);
    return;
  }
  shaped_ = true;
  cairo_region_t* region = cairo_region_create();
  for (const auto& shape : shapes_) add_shape(region, shape);
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

}  // namespace vo
