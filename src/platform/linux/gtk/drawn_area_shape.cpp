#include "platform/linux/gtk/drawn_area_shape.h"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

namespace vo {

namespace {

// The size a shape is clipped to before the window has one.
constexpr int kUnsizedWindowExtent = 4096;

void on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<DrawnAreaShape*>(data)->apply();
}

void on_realize(GtkWidget*, gpointer data) {
  static_cast<DrawnAreaShape*>(data)->apply();
}

}  // namespace

DrawnAreaShape::DrawnAreaShape(GtkWidget* window, std::function<void(bool)> on_composited)
    : window_(window),
      screen_(gtk_widget_get_screen(window)),
      on_composited_(std::move(on_composited)) {
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
  // Runs after GTK's own realize, which has made the new X window (and set no shape on it).
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  apply();
}

DrawnAreaShape::~DrawnAreaShape() {
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
}

void DrawnAreaShape::set_drawn_area(std::vector<DrawnShape> shapes) {
  if (shapes == shapes_) return;
  shapes_ = std::move(shapes);
  apply();
}

void DrawnAreaShape::apply() {
  const bool composited = gdk_screen_is_composited(screen_);
  // The last apply found no compositing manager and shaped the window.
  const bool shaped = composited_ == false;
  if (on_composited_ && composited != composited_) on_composited_(composited);
  composited_ = composited;
  if (composited) {
    if (shaped) gtk_widget_shape_combine_region(window_, nullptr);
    return;
  }
  GtkAllocation size{};
  gtk_widget_get_allocation(window_, &size);
  // A window not laid out yet has no size of its own; the page reports again once it is.
  const bool sized = size.width > 1 && size.height > 1;
  const auto spans = drawn_pixel_spans(shapes_, sized ? size.width : kUnsizedWindowExtent,
                                       sized ? size.height : kUnsizedWindowExtent);
  std::vector<cairo_rectangle_int_t> rects;
  rects.reserve(spans.size());
  for (const auto& span : spans) rects.push_back({span.x, span.y, span.width, 1});
  cairo_region_t* region =
      cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

}  // namespace vo
