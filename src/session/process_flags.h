#pragma once
// The process-wide flags that the keyboard hook, the recording control and the cue scheduling
// share beside the application state. Each is read and written whole, sequentially consistent.

#include <atomic>
#include <cstdint>

namespace vo {

struct ProcessFlags {
  // A push-to-talk press started the current recording and its release is awaited.
  std::atomic<bool> ptt_held{false};
  // The push-to-talk chord fired and must be released before it can fire again.
  std::atomic<bool> ptt_latched{false};
  // A Ctrl key and a Super (Windows) key are down, as the keyboard hook saw them.
  std::atomic<bool> ctrl_down{false};
  std::atomic<bool> win_down{false};
  // The cancel chord in its Escape form is active. Only the recording start sets it; every
  // return to idle clears it.
  std::atomic<bool> cancel_armed{false};
  // The delayed start cue plays only while this still holds the value it was scheduled with.
  std::atomic<std::uint64_t> cue_generation{0};

  // Sets ptt_held, ptt_latched, ctrl_down and win_down to false, in this order.
  void clear_hook_flags() {
    ptt_held = false;
    ptt_latched = false;
    ctrl_down = false;
    win_down = false;
  }
};

}  // namespace vo
