// The tray artwork, drawn once in code: a microphone (a capsule with a highlight) in its U-shaped
// holder on a stem and base, on a transparent background, anti-aliased by 4 × 4 supersampling.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "session/status/tray_state.h"

namespace vo {

namespace {

struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

// The three colours of the mark: the capsule, its highlight, and holder, stem and base.
struct Palette {
  Rgb capsule;
  Rgb highlight;
  Rgb holder;
};

// What a sample point hits; None adds neither colour nor coverage.
enum class Part { None, Holder, Capsule, Highlight };

// Measures are in pixels of the 32 × 32 image, with y growing downwards.
constexpr double kCenterX = 16.0;
constexpr double kCapsuleTop = 9.0;  // centres of the capsule's two round ends
constexpr double kCapsuleBottom = 14.0;
constexpr double kCapsuleRadius = 5.0;
constexpr double kArcRadius = 8.5;
constexpr double kArcHalfWidth = 1.15;
constexpr int kSubsamples = 4;

// Signed distance to the capsule's edge, negative inside. Clamping y picks the nearest point on
// the axis between the two end centres: (16, 4) clamps to y = 9 and gives 5 - 5 = 0, exactly on
// the edge.
double capsule_distance(double x, double y) {
  const double cy = std::clamp(y, kCapsuleTop, kCapsuleBottom);
  return std::hypot(x - kCenterX, y - cy) - kCapsuleRadius;
}

bool in_box(double x, double y, double left, double top, double right, double bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

Part part_at(double x, double y) {
  const double capsule = capsule_distance(x, y);
  if (capsule <= 0) {
    // The -1.2 limit keeps a rim of capsule colour around the highlight. (13, 11) has distance -2
    // and is highlight; (12.5, 7.5) lies in the box too, but at about -1.19 it stays capsule.
    const bool highlight = capsule <= -1.2 && in_box(x, y, 12.4, 7.0, 14.2, 15.5);
    return highlight ? Part::Highlight : Part::Capsule;
  }
  const double arc = std::hypot(x - kCenterX, y - kCapsuleBottom);
  // The lower half of a ring around the capsule's lower centre, from radius 7.35 to 9.65; the test
  // on y opens it at the top into a U.
  if (y >= kCapsuleBottom && std::abs(arc - kArcRadius) <= kArcHalfWidth) return Part::Holder;
  if (in_box(x, y, 14.9, 22.5, 17.1, 27.0)) return Part::Holder;  // stem
  if (in_box(x, y, 10.5, 26.5, 21.5, 28.7)) return Part::Holder;  // base
  return Part::None;
}

RgbaImage draw_mark(const Palette& palette) {
  RgbaImage image{kTrayIconSize, kTrayIconSize,
                  std::vector<std::uint8_t>(kTrayIconSize * kTrayIconSize * 4, 0)};
  for (int py = 0; py < kTrayIconSize; ++py) {
    for (int px = 0; px < kTrayIconSize; ++px) {
      Rgb sum;
      int hits = 0;
      for (int sy = 0; sy < kSubsamples; ++sy) {
        for (int sx = 0; sx < kSubsamples; ++sx) {
          // Samples sit at the centres of the 4 × 4 cells, at offsets 0.125, 0.375, 0.625 and
          // 0.875 within the pixel.
          const double x = px + (sx + 0.5) / kSubsamples;
          const double y = py + (sy + 0.5) / kSubsamples;
          const Part part = part_at(x, y);
          if (part == Part::None) continue;
          const Rgb& colour = part == Part::Highlight ? palette.highlight
                              : part == Part::Capsule ? palette.capsule
                                                      : palette.holder;
          sum.r += colour.r;
          sum.g += colour.g;
          sum.b += colour.b;
          ++hits;
        }
      }
      // Leaves the pixel transparent black and keeps the divisions below from dividing by zero.
      if (hits == 0) continue;
      std::uint8_t* pixel = &image.pixels[(py * kTrayIconSize + px) * 4];
      // Colour is averaged over the hits alone and coverage goes into alpha, so edge pixels do not
      // darken. With 8 of 16 samples hit, alpha is 127.5, rounded to 128.
      pixel[0] = static_cast<std::uint8_t>(std::lround(sum.r / hits));
      pixel[1] = static_cast<std::uint8_t>(std::lround(sum.g / hits));
      pixel[2] = static_cast<std::uint8_t>(std::lround(sum.b / hits));
      pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * hits / (kSubsamples * kSubsamples)));
    }
  }
  return image;
}

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, double f) {
  return {c.r * f, c.g * f, c.b * f};
}

// The whole mark in shades of one colour.
Palette tinted(Rgb tint) {
  // For the recording red, 198 becomes 223.65 in the highlight (45% of the way to white) and 138.6
  // in the holder.
  return {tint, mix(tint, Rgb{255, 255, 255}, 0.45), scale(tint, 0.7)};
}

const Palette kFullColour{{124, 77, 255}, {186, 166, 255}, {69, 90, 100}};
const Rgb kRecordingRed{198, 40, 40};
const Rgb kProcessingBlue{30, 136, 229};
const Rgb kErrorRed{255, 69, 58};

// Drawn together on the first call and kept. The order must match the numeric values of
// `TrayState`, which index this array.
const std::array<RgbaImage, 4>& all_images() {
  static const std::array<RgbaImage, 4> images{
      draw_mark(kFullColour), draw_mark(tinted(kRecordingRed)), draw_mark(tinted(kProcessingBlue)),
      draw_mark(tinted(kErrorRed))};
  return images;
}

}  // namespace

RgbaImage tray_icon_image(TrayState state) {
  return all_images()[static_cast<std::size_t>(state)];
}

}  // namespace vo
