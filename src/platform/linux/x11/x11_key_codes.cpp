/*
 * Turns the X server's keyboard and modifier mappings into lookup tables, and answers queries from
 * them without going back to the server. X11KeyMap::read fills the per-keycode codes first,
 * through virtual_key_of_keysym, and then derives the modifier and lock masks from the same keysym
 * array. The reverse lookup, keycodes, scans that table, and is_down combines it with a set of
 * pressed keycodes. The mask queries feed combinations, which lists the states built from those
 * bits. The const methods see a snapshot, so a mapping change shows only after another read.
 */
#include "platform/linux/x11/x11_key_codes.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

#include <algorithm>

namespace vo {

namespace {

// Several keysyms may share one code, as Tab and ISO_Left_Tab share 0x09. The search goes by
// keysym and stops at the first match, so a second row for the same keysym would have no effect.
struct KeysymCode {
  KeySym keysym;
  std::uint32_t virtual_key;
};

// Keys outside the contiguous ranges handled in virtual_key_of_keysym.
constexpr KeysymCode kKeysymCodes[] = {
    {XK_BackSpace, 0x08},
    {XK_Tab, 0x09},
    {XK_ISO_Left_Tab, 0x09},
    {XK_KP_Begin, 0x0C},
    {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},
    {XK_space, 0x20},
    {XK_KP_Space, 0x20},
    {XK_Prior, 0x21},
    {XK_KP_Prior, 0x21},
    {XK_Next, 0x22},
    {XK_KP_Next, 0x22},
    {XK_End, 0x23},
    {XK_KP_End, 0x23},
    {XK_Home, 0x24},
    {XK_KP_Home, 0x24},
    {XK_Left, 0x25},
    {XK_KP_Left, 0x25},
    {XK_Up, 0x26},
    {XK_KP_Up, 0x26},
    {XK_Right, 0x27},
    {XK_KP_Right, 0x27},
    {XK_Down, 0x28},
    {XK_KP_Down, 0x28},
    {XK_Print, 0x2C},
    {XK_Insert, 0x2D},
    {XK_KP_Insert, 0x2D},
    {XK_Delete, 0x2E},
    {XK_KP_Delete, 0x2E},
    {XK_Super_L, vk::kLeftWin},
    {XK_Super_R, vk::kRightWin},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XK_Shift_L, vk::kLeftShift},
    {XK_Shift_R, vk::kRightShift},
    {XK_Control_L, vk::kLeftControl},
    {XK_Control_R, vk::kRightControl},
    {XK_Alt_L, vk::kLeftMenu},
    {XK_Alt_R, vk::kRightMenu},
    {XK_Meta_L, vk::kLeftMenu},
    {XK_Meta_R, vk::kRightMenu},
    // AltGr: the right Alt key of layouts that use it for a third level.
    {XK_ISO_Level3_Shift, vk::kRightMenu},
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_less, 0xE2},
};

// The keysyms of one keycode, in the order the core mapping lists them.
std::vector<KeySym> keysyms_of(const KeySym* mapping, int per_keycode, int index) {
  // The mapping is one flat array with per_keycode entries for each key, and index counts from the
  // lowest keycode, not from 0. Empty levels are dropped, so a position in the result does not
  // tell the level.
  std::vector<KeySym> keysyms;
  for (int i = 0; i < per_keycode; ++i) {
    const KeySym keysym = mapping[index * per_keycode + i];
    if (keysym != NoSymbol) keysyms.push_back(keysym);
  }
  return keysyms;
}

// The bits of the lock combinations, or of the modifier combinations: every subset, 0 first.
std::vector<unsigned> combinations(std::vector<unsigned> bits) {
  // A zero bit stands for a modifier no key has. It and repeated bits would only produce the same
  // combinations twice.
  std::erase(bits, 0u);
  std::sort(bits.begin(), bits.end());
  bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
  std::vector<unsigned> all{0};
  for (unsigned bit : bits) {
    // The count is taken before the list grows, so each bit doubles what was there: bits 2 and 16
    // turn {0} into {0, 2} and then {0, 2, 16, 18}.
    const std::size_t count = all.size();
    for (std::size_t i = 0; i < count; ++i) all.push_back(all[i] | bit);
  }
  return all;
}

}  // namespace

// Each range is contiguous in both numberings, so the offset carries over: XK_c is 2 past XK_a and
// gives 0x43. Digits typed on the keypad get 0x60 to 0x69, apart from the top row's 0x30 to 0x39.
std::uint32_t virtual_key_of_keysym(unsigned long keysym) {
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint32_t>(0x30 + keysym - XK_0);
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint32_t>(0x41 + keysym - XK_A);
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint32_t>(0x41 + keysym - XK_a);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    return static_cast<std::uint32_t>(0x60 + keysym - XK_KP_0);
  }
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint32_t>(0x70 + keysym - XK_F1);
  for (const KeysymCode& entry : kKeysymCodes) {
    if (entry.keysym == keysym) return entry.virtual_key;
  }
  return 0;
}

KeycodesDown keycodes_down_from_keymap(const char (&keymap)[32]) {
  KeycodesDown down;
  for (unsigned keycode = 0; keycode < 256; ++keycode) {
    // Each byte holds eight keycodes, lowest bit first: keycode 38 is bit 6 of byte 4.
    if ((static_cast<unsigned char>(keymap[keycode / 8]) >> (keycode % 8)) & 1u) down.set(keycode);
  }
  return down;
}

X11KeyMap X11KeyMap::read(_XDisplay* display) {
  X11KeyMap map;
  int min_keycode = 0;
  int max_keycode = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  const int count = max_keycode - min_keycode + 1;
  int per_keycode = 0;
  KeySym* mapping =
      XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode), count, &per_keycode);
  // Without a mapping the result is the empty map, modifier masks included.
  if (mapping == nullptr) return map;
  for (int index = 0; index < count; ++index) {
    // The key's first level names it, as the key's label does; a key with nothing there (the
    // server's own modifier-only keycodes) is named by the first keysym it has.
    const std::vector<KeySym> keysyms = keysyms_of(mapping, per_keycode, index);
    // Such a keycode keeps code 0, and the front() below needs at least one keysym.
    if (keysyms.empty()) continue;
    const KeySym first = mapping[index * per_keycode];
    map.virtual_keys_[static_cast<std::size_t>(min_keycode + index)] =
        virtual_key_of_keysym(first != NoSymbol ? first : keysyms.front());
  }

  if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
    for (int modifier = 0; modifier < 8; ++modifier) {
      // Row 3 is Mod1 and gives bit 8, row 4 is Mod2 and gives 16, matching the state field of
      // events and grabs.
      const unsigned bit = 1u << modifier;
      for (int k = 0; k < modifiers->max_keypermod; ++k) {
        const int keycode = modifiers->modifiermap[modifier * modifiers->max_keypermod + k];
        // Unused slots hold keycode 0, below the lowest valid one. The check also keeps the row
        // index within the mapping.
        if (keycode < min_keycode || keycode > max_keycode) continue;
        for (KeySym keysym : keysyms_of(mapping, per_keycode, keycode - min_keycode)) {
          // Ctrl, Shift and Caps Lock have fixed bits of their own.
          if (modifier < 3) continue;
          if (keysym == XK_Alt_L || keysym == XK_Alt_R || keysym == XK_Meta_L ||
              keysym == XK_Meta_R) {
            // The lowest modifier wins: with Alt_L on Mod1 and Meta_L on Mod4, the mask stays 8.
            if (map.alt_mask_ == 0) map.alt_mask_ = bit;
          } else if (keysym == XK_Super_L || keysym == XK_Super_R) {
            if (map.win_mask_ == 0) map.win_mask_ = bit;
          } else if (keysym == XK_Num_Lock) {
            map.num_lock_mask_ = bit;
          } else if (keysym == XK_Scroll_Lock) {
            map.scroll_lock_mask_ = bit;
          }
        }
      }
    }
    XFreeModifiermap(modifiers);
  }
  // Freed only now because the modifier loop still reads keysyms from it.
  XFree(mapping);
  return map;
}

std::uint32_t X11KeyMap::virtual_key(unsigned keycode) const {
  return keycode < virtual_keys_.size() ? virtual_keys_[keycode] : 0;
}

std::vector<unsigned> X11KeyMap::keycodes(std::uint32_t virtual_key) const {
  std::vector<std::uint32_t> wanted{virtual_key};
  if (virtual_key == vk::kShift) wanted = {vk::kLeftShift, vk::kRightShift};
  if (virtual_key == vk::kControl) wanted = {vk::kLeftControl, vk::kRightControl};
  if (virtual_key == vk::kMenu) wanted = {vk::kLeftMenu, vk::kRightMenu};
  std::vector<unsigned> keycodes;
  // Code 0 marks keycodes without a name, so a search for it would return all of those.
  if (virtual_key == 0) return keycodes;
  for (unsigned keycode = 0; keycode < virtual_keys_.size(); ++keycode) {
    if (std::find(wanted.begin(), wanted.end(), virtual_keys_[keycode]) != wanted.end()) {
      keycodes.push_back(keycode);
    }
  }
  return keycodes;
}

// One pressed key is enough, so generic Shift is down while either side is. A code no key produces
// is reported as up.
bool X11KeyMap::is_down(const KeycodesDown& down, std::uint32_t virtual_key) const {
  for (unsigned keycode : keycodes(virtual_key)) {
    if (down.test(keycode)) return true;
  }
  return false;
}

// Control, Shift and Lock have fixed bits in the core protocol, so these three masks are nonzero
// even in an empty map.
unsigned X11KeyMap::ctrl_mask() const {
  return ControlMask;
}

unsigned X11KeyMap::shift_mask() const {
  return ShiftMask;
}

unsigned X11KeyMap::caps_lock_mask() const {
  return LockMask;
}

// With Num Lock on 16 and no Scroll Lock bit, this gives 0, 2, 16 and 18.
std::vector<unsigned> X11KeyMap::lock_combinations() const {
  return combinations({caps_lock_mask(), num_lock_mask_, scroll_lock_mask_});
}

// With Alt on 8 and Super on 64 there are 16 entries, up to 77; a missing modifier halves the
// count.
std::vector<unsigned> X11KeyMap::modifier_combinations() const {
  return combinations({ctrl_mask(), shift_mask(), alt_mask_, win_mask_});
}

}  // namespace vo
