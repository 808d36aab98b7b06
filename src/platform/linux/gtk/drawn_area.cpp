/*
 * Reads the page's list of rounded rectangles and turns such shapes into horizontal runs of
 * pixels. Parsing is all or nothing: one bad entry rejects the whole list. The range it enforces
 * also keeps the conversions from double to int in drawn_pixel_spans within bounds for parsed
 * shapes.
 */
#include "platform/linux/gtk/drawn_area.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace vo {

std::optional<std::vector<DrawnShape>> drawn_shapes_from_json(const nlohmann::json& list) {
  // An empty array passes and yields an empty list, which is distinct from the nullopt of a
  // malformed one.
  if (!list.is_array() || list.size() > kMaxDrawnShapes) return std::nullopt;
  std::vector<DrawnShape> shapes;
  for (const auto& item : list) {
    if (!item.is_array() || item.size() != 5) return std::nullopt;
    double values[5];
    for (std::size_t i = 0; i < 5; ++i) {
      if (!item[i].is_number()) return std::nullopt;
      values[i] = item[i].get<double>();
      if (!std::isfinite(values[i]) || std::abs(values[i]) > kMaxDrawnCoordinate) {
        return std::nullopt;
      }
    }
    shapes.push_back(DrawnShape{values[0], values[1], values[2], values[3], values[4]});
  }
  return shapes;
}

std::vector<PixelSpan> drawn_pixel_spans(const std::vector<DrawnShape>& shapes, int width,
                                         int height) {
  std::vector<PixelSpan> spans;
  for (const auto& shape : shapes) {
    // Written as a negation so that NaN is skipped too, along with zero and negative sizes.
    if (!(shape.width > 0) || !(shape.height > 0)) continue;
    const double radius = std::clamp(shape.radius, 0.0, std::min(shape.width, shape.height) / 2);
    const double left = shape.x, right = shape.x + shape.width;
    const double top = shape.y, bottom = shape.y + shape.height;
    // Only the window's rows: a shape far outside it costs nothing.
    const int first = static_cast<int>(std::max(std::floor(top), 0.0));
    const int end = static_cast<int>(std::min(std::ceil(bottom), static_cast<double>(height)));
    for (int row = first; row < end; ++row) {
      const double y = row + 0.5;
      // Rounding outwards can include a row whose centre is outside: with top at 0.6, row 0 has
      // its centre at 0.5 and is skipped.
      if (y < top || y > bottom) continue;
      // How far the corners' arcs cut into this row.
      const double dy = std::max({top + radius - y, y - (bottom - radius), 0.0});
      // For a 10 by 10 shape at the origin with radius 5, row 0 has dy 4.5 and an inset of about
      // 2.82, so pixels 3 to 6 are covered.
      const double inset = radius - std::sqrt(std::max(radius * radius - dy * dy, 0.0));
      const int from = std::max(static_cast<int>(std::ceil(left + inset - 0.5)), 0);
      // The last pixel, included.
      const int to = std::min(static_cast<int>(std::floor(right - inset - 0.5)), width - 1);
      // A shape that lies between two pixel centres covers none: from x 0.6 to 1.4, from is 1 and
      // to is 0.
      if (to >= from) spans.push_back(PixelSpan{from, row, to - from + 1});
    }
  }
  return spans;
}

}  // namespace vo
