#pragma once
// The parts of a transparent window its page says it draws, read from the page's "drawnArea"
// message, and the pixels they cover. No toolkit here: DrawnAreaShape turns the pixels into the
// window's shape.

#include <cstddef>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vo {

// A part of the window the page draws on, in the window's logical pixels: a rectangle with
// corners rounded by `radius` (at most half its shorter side counts).
struct DrawnShape {
  double x = 0, y = 0, width = 0, height = 0, radius = 0;

  bool operator==(const DrawnShape&) const = default;
};

// A run of pixels on one row: `width` pixels from (x, y).
struct PixelSpan {
  int x = 0, y = 0, width = 0;

  bool operator==(const PixelSpan&) const = default;
};

// The most parts a page may name, and how far from the window's corner any number may reach.
inline constexpr std::size_t kMaxDrawnShapes = 64;
inline constexpr double kMaxDrawnCoordinate = 1 << 15;

// The shapes of the message's list: each an array of five numbers (x, y, width, height,
// radius), every one finite and within kMaxDrawnCoordinate; none when anything else is there.
std::optional<std::vector<DrawnShape>> drawn_shapes_from_json(const nlohmann::json& list);

// The pixels whose centres lie inside a shape, clipped to a window of `width` × `height`, as
// spans in the order of the shapes and their rows (spans of different shapes may overlap).
std::vector<PixelSpan> drawn_pixel_spans(const std::vector<DrawnShape>& shapes, int width,
                                         int height);

}  // namespace vo
