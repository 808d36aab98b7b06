#pragma once
// Whether a key is down at this moment, asked of the desktop rather than learned from key events:
// the release checks use it to catch a release that no event reported.
//
// Keys are named by Windows virtual-key codes, the one key naming shared by the shortcut texts,
// the chords and the keyboard hook: 0x10 Shift, 0x11 Ctrl, 0x12 Alt (each also in its left and
// right forms 0xA0..0xA5), 0x5B and 0x5C the left and right Super (Windows) keys.
//
// Threading: callable from any thread.

#include <cstdint>

namespace vo {

namespace vk {
inline constexpr std::uint32_t kShift = 0x10;
inline constexpr std::uint32_t kControl = 0x11;
inline constexpr std::uint32_t kMenu = 0x12;  // Alt
inline constexpr std::uint32_t kLeftWin = 0x5B;
inline constexpr std::uint32_t kRightWin = 0x5C;
inline constexpr std::uint32_t kLeftShift = 0xA0;
inline constexpr std::uint32_t kRightShift = 0xA1;
inline constexpr std::uint32_t kLeftControl = 0xA2;
inline constexpr std::uint32_t kRightControl = 0xA3;
inline constexpr std::uint32_t kLeftMenu = 0xA4;
inline constexpr std::uint32_t kRightMenu = 0xA5;
}  // namespace vk

class KeyState {
 public:
  virtual ~KeyState() = default;

  // True when the key is down now. The generic modifier codes (0x10, 0x11, 0x12) are down when
  // either of their left and right keys is. Unknown codes are up.
  virtual bool is_down(std::uint32_t virtual_key) const = 0;
};

}  // namespace vo
