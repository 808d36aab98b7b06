#pragma once
// Chords: the parsed shortcuts, the set of four that the keyboard hook matches, the process-wide
// installed set behind its read/write lock, and the tests that compare a chord with the keys that
// are down now.
//
// The tests take the key state and the process flags as arguments so that a caller that already
// holds the installed set's read lock (the keyboard hook, for a whole key event) never takes it
// again. Threads that have no key state of their own use `installed_key_state()`.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>

#include "platform/key_state.h"
#include "session/process_flags.h"

namespace vo {

enum class ChordKind { ModifiersOnly, WithKey };

// One parsed shortcut: modifiers with or without one main key (a virtual-key code, 0 when none).
struct Chord {
  ChordKind kind = ChordKind::ModifiersOnly;
  std::uint32_t key = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool win = false;

  bool operator==(const Chord&) const = default;
};

// The four shortcuts of the settings. The push-to-talk chord acts only when it is modifiers
// only; the other three act only when they have a main key. A chord of the other kind is kept
// but never fires.
struct HotkeySet {
  Chord push_to_talk_chord;
  Chord hands_free_chord;
  Chord paste_last_chord;
  Chord cancel_chord;
  // The cancel setting is "esc" or "escape" (ASCII case-insensitive): that form acts only while
  // a recording's cancel is armed and is swallowed; other forms act at any time.
  bool cancel_is_escape = false;

  bool operator==(const HotkeySet&) const = default;
};

// The modifier a key code names, if any.
enum class Modifier { None, Ctrl, Alt, Shift, Win };
Modifier modifier_of_key(std::uint32_t virtual_key);

// While true no shortcut acts and the keyboard hook passes every key on: the settings page is
// capturing a new shortcut. False at start.
extern std::atomic<bool> capture_mode;

// The installed set: none at start, replaced whole by every successful registration.
void install_hotkey_set(std::optional<HotkeySet> set);
// Copies taken under the read lock; on a thread that holds a HotkeySetReader, through that reader
// instead of taking the lock again. The chord is none when no set is installed.
std::optional<HotkeySet> installed_hotkey_set();
std::optional<Chord> installed_push_to_talk_chord();

// Holds the read side of the installed set's lock while it lives; the keyboard hook keeps one for
// the whole of a key event. One per thread at a time; install_hotkey_set must not be called on a
// thread that holds one.
class HotkeySetReader {
 public:
  HotkeySetReader();
  ~HotkeySetReader();
  HotkeySetReader(const HotkeySetReader&) = delete;
  HotkeySetReader& operator=(const HotkeySetReader&) = delete;

  const std::optional<HotkeySet>& set() const { return *set_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  const std::optional<HotkeySet>* set_;
};

// The desktop's key state, installed once at setup (tests install doubles). Until one is
// installed every key reads as up. Never null.
void install_key_state(std::shared_ptr<const KeyState> keys);
std::shared_ptr<const KeyState> installed_key_state();

// Ctrl, Alt, Shift and Win down now equal the chord's four flags exactly.
bool modifier_snapshot_matches(const KeyState& keys, const Chord& chord);

// Every modifier of `chord` is down, and besides them only modifiers of `held` are: the test of a
// chord pressed while the user still holds `held`.
bool modifiers_match_beside(const KeyState& keys, const Chord& chord, const Chord& held);

// The key is a Ctrl, Alt, Shift or Win key and that modifier belongs to the set's push-to-talk
// chord.
bool is_ptt_modifier_key(const HotkeySet& set, std::uint32_t virtual_key);

// The four modifiers down now, with the one that `virtual_key` names (if any) taken as `down`,
// equal the push-to-talk chord's flags exactly. With code 0 it tests the current state.
bool ptt_chord_matches(const KeyState& keys, const Chord& push_to_talk_chord,
                       std::uint32_t virtual_key, bool down);

// The hold test of every release check: Ctrl counts as held while `ctrl_down` is set, Win while
// `win_down` is set, Alt and Shift while they are down now; true when every modifier of the chord
// is held.
bool ptt_chord_still_held(const ProcessFlags& flags, const KeyState& keys, const Chord& chord);

// Sets `ctrl_down` and `win_down` from the keys down now.
void sync_modifier_flags(ProcessFlags& flags, const KeyState& keys);

}  // namespace vo
