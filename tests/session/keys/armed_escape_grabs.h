#pragma once
// The grabs of the armed Escape beside the default push-to-talk chord Ctrl+Win, for the tests
// that compare the keys the hook asks for: Escape alone and with each combination of the chord's
// keys still held.

#include <cstdint>
#include <vector>

#include "platform/keyboard_source.h"

namespace vo::test {

// `grabs` followed by the armed Escape's grabs, in the order the hook asks for them.
inline std::vector<KeyGrab> with_armed_escapes(std::vector<KeyGrab> grabs) {
  constexpr std::uint32_t kEscape = 0x1B;
  for (const KeyGrab& escape :
       {KeyGrab{.virtual_key = kEscape}, KeyGrab{.virtual_key = kEscape, .ctrl = true},
        KeyGrab{.virtual_key = kEscape, .win = true},
        KeyGrab{.virtual_key = kEscape, .ctrl = true, .win = true}}) {
    grabs.push_back(escape);
  }
  return grabs;
}

}  // namespace vo::test
