#pragma once
// How X11 names keys, turned into the Windows virtual-key codes the program uses: the keysym of
// each keycode, the modifier bits of Ctrl, Alt, Shift and Super and of the three lock keys, and
// a key state over a table of keycodes that are down.
//
// An X11KeyMap is built from a display connection and rebuilt when the server announces a
// keyboard mapping change; it holds no connection itself.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "platform/key_state.h"

// Xlib's display, declared here so that this header brings none of Xlib's macros along.
struct _XDisplay;

namespace vo {

// The virtual-key code of a keysym, 0 when the program has none for it. Letters in either case
// give the upper-case code; keypad keys give the codes of the keys they stand for with Num Lock
// off (KP_Left is Left), as the keypad's first level does.
std::uint32_t virtual_key_of_keysym(unsigned long keysym);

// The keycodes that are down, indexed by keycode (X keycodes are 8..255).
using KeycodesDown = std::bitset<256>;

// Turns XQueryKeymap's 32 bytes into a table.
KeycodesDown keycodes_down_from_keymap(const char (&keymap)[32]);

class X11KeyMap {
 public:
  // An empty map: no key has a code, no modifier has a bit.
  X11KeyMap() = default;
  // Reads the keyboard and modifier mappings of the display (two round trips).
  static X11KeyMap read(_XDisplay* display);

  // The virtual-key code of the keycode, 0 when none.
  std::uint32_t virtual_key(unsigned keycode) const;
  // The keycodes that produce `virtual_key`. The generic Shift, Ctrl and Alt codes (0x10, 0x11,
  // 0x12) name both their left and right keys.
  std::vector<unsigned> keycodes(std::uint32_t virtual_key) const;
  bool is_down(const KeycodesDown& down, std::uint32_t virtual_key) const;

  // Modifier bits in an X event's or grab's state. A bit is 0 when no key has that modifier.
  unsigned ctrl_mask() const;
  unsigned shift_mask() const;
  unsigned alt_mask() const { return alt_mask_; }
  unsigned win_mask() const { return win_mask_; }
  unsigned caps_lock_mask() const;
  unsigned num_lock_mask() const { return num_lock_mask_; }
  unsigned scroll_lock_mask() const { return scroll_lock_mask_; }

  // Every combination of the lock bits (1, 2, 4 or 8 states, 0 first): a grab must be made once
  // for each, or a key pressed while Num Lock is on escapes it.
  std::vector<unsigned> lock_combinations() const;
  // Every combination of the Ctrl, Alt, Shift and Super bits, 0 first.
  std::vector<unsigned> modifier_combinations() const;

  bool operator==(const X11KeyMap&) const = default;

 private:
  std::array<std::uint32_t, 256> virtual_keys_{};
  unsigned alt_mask_ = 0;
  unsigned win_mask_ = 0;
  unsigned num_lock_mask_ = 0;
  unsigned scroll_lock_mask_ = 0;
};

// A key state over a table of keycodes, for as long as both live.
class KeycodeTableState final : public KeyState {
 public:
  KeycodeTableState(const X11KeyMap& map, const KeycodesDown& down) : map_(map), down_(down) {}
  bool is_down(std::uint32_t virtual_key) const override {
    return map_.is_down(down_, virtual_key);
  }

 private:
  const X11KeyMap& map_;
  const KeycodesDown& down_;
};

}  // namespace vo
