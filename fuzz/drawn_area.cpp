// The pill page's "drawnArea" list, on any JSON text, and the pixels it covers in the pill's
// window. Every shape taken is finite and within bounds, and its pixels stay inside the window and
// inside the shape's box, one span per row of a shape at most.

#include <cmath>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "platform/linux/gtk/drawn_area.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vo::fuzz::check;
  const auto list = nlohmann::json::parse(vo::fuzz::as_text(data, size), nullptr, false);
  if (list.is_discarded()) return 0;
  const auto shapes = vo::drawn_shapes_from_json(list);
  if (!shapes) return 0;
  check(shapes->size() <= vo::kMaxDrawnShapes, "at most the allowed number of shapes");
  for (const auto& shape : *shapes) {
    for (const double value : {shape.x, shape.y, shape.width, shape.height, shape.radius}) {
      check(std::isfinite(value) && std::abs(value) <= vo::kMaxDrawnCoordinate,
            "every number is finite and within bounds");
    }
  }
  constexpr int kWidth = 240, kHeight = 136;
  const auto spans = vo::drawn_pixel_spans(*shapes, kWidth, kHeight);
  check(spans.size() <= shapes->size() * kHeight, "one span per row of a shape at most");
  for (const auto& span : spans) {
    check(span.width >= 1, "a span holds a pixel");
    check(span.x >= 0 && span.y >= 0 && span.x + span.width <= kWidth && span.y < kHeight,
          "a span lies inside the window");
    bool inside_a_box = false;
    for (const auto& shape : *shapes) {
      inside_a_box =
          inside_a_box ||
          (span.x + 0.5 >= shape.x && span.x + span.width - 0.5 <= shape.x + shape.width &&
           span.y + 0.5 >= shape.y && span.y + 0.5 <= shape.y + shape.height);
    }
    check(inside_a_box, "a span's pixel centres lie inside a shape's box");
  }
  return 0;
}
