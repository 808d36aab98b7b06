#pragma once
// The tray icon: a small image with a tooltip in the desktop's notification area. Main thread
// only: callers on other threads go through MainThread. A desktop without a notification area is
// not an error; the calls then change what would be shown and nothing else.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vo {

// Straight (not premultiplied) RGBA, 8 bits per channel, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4 bytes

  bool operator==(const RgbaImage&) const = default;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // False when the desktop refused the change; the previous image or tooltip stays.
  virtual bool set_image(const RgbaImage& image) = 0;
  virtual bool set_tooltip(std::string_view text) = 0;
};

}  // namespace vo
