#pragma once
// The keyboard hook's decisions: for each key event of the desktop, which shortcut acts and
// whether the key is swallowed or passed on to the focused application. Pure over what it is
// given: the event, the keys that were down just before it, the wall clock, the process flags,
// the installed shortcut set (read under its lock for the whole event), `capture_mode`, and the
// session's operations.
//
// What is swallowed (presses only): the hands-free key during a push-to-talk recording; the
// hands-free chord during a hands-free recording when its modifiers match exactly and the
// debounce passes; the paste-last chord with exact modifiers (also when the debounce refuses);
// the cancel chord in its Escape form while its cancel is armed (also when the debounce
// refuses). Everything else passes on: push-to-talk presses and releases, all releases, a
// cancel chord of any other form (which still acts), every other key.
//
// While a take is under way (its cancel armed) the cancel chord also acts with modifiers of the
// push-to-talk chord held besides its own: a push-to-talk take is cancelled while its chord is
// held, and the release that follows stops nothing.
//
// Threading: one engine per process, driven from the hook's thread only. `keys_to_grab` is a
// plain function of its arguments.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/key_state.h"
#include "platform/keyboard_source.h"
#include "session/keys/chords.h"
#include "session/keys/hook_session.h"
#include "session/process_flags.h"

namespace vo {

// The debounce shared by the hands-free stop, paste-last and cancel.
inline constexpr std::uint64_t kHotkeyDebounceMs = 280;
// The debounce of the push-to-talk press.
inline constexpr std::uint64_t kPushToTalkDebounceMs = 250;

class KeyboardHookEngine {
 public:
  // All three must outlive the engine.
  KeyboardHookEngine(HookSession& session, ProcessFlags& flags, const Clock& clock);

  // The hook procedure: acts on one key event and says whether the key goes on to the focused
  // application. `keys_before` are the keys down just before the event.
  KeyVerdict keyboard_hook_proc(const KeyEvent& event, const KeyState& keys_before);

  // Passes when no hotkey acted yet or the last one acted 280 ms ago or more; when it passes,
  // now becomes the last action.
  bool debounce_hotkey();

 private:
  void on_push_to_talk_press(const HotkeySet& set, const KeyEvent& event,
                             const KeyState& keys_before);
  void on_push_to_talk_release(const HotkeySet& set, const KeyState& keys_before);
  // Milliseconds since the Unix epoch on the wall clock; 0 before the epoch.
  std::uint64_t now_ms() const;
  // Since `stamp`; a clock that went back makes the stamp count as long past.
  static bool at_least_since(std::uint64_t now, std::uint64_t stamp, std::uint64_t interval);

  HookSession& session_;
  ProcessFlags& flags_;
  const Clock& clock_;
  // Written on the hook's thread only.
  std::atomic<std::uint64_t> last_hotkey_action_ms_{0};
  std::atomic<std::uint64_t> last_ptt_press_ms_{0};
};

// The grab of the chord's main key with exactly its modifiers.
KeyGrab exact_grab(const Chord& chord);

// The keys the hook may swallow in this state, for the keyboard source to grab: the hands-free
// key with any modifiers during a push-to-talk recording and as its exact chord during a
// hands-free recording, the paste-last chord always, and the cancel chord in its Escape form
// while it is armed, exactly and with each combination of the push-to-talk modifiers it lacks.
// Nothing while a shortcut capture runs. Chords of the kind that never fires are not grabbed, and
// neither is any key of the push-to-talk chord.
std::vector<KeyGrab> keys_to_grab(const HotkeySet& set, Phase phase,
                                  std::optional<RecordSource> source, bool cancel_armed,
                                  bool capturing);

}  // namespace vo
