/*
 * Keeps the process's installed shortcut set and key state, and compares chords with the keys that
 * are down. A read/write lock guards the set, a separate mutex the key-state pointer. A
 * HotkeySetReader publishes the set it holds in a thread-local pointer, which the lookup functions
 * check before locking, so they can be called under a reader. The chord tests take no lock and
 * work from their arguments alone.
 */
#include "session/keys/chords.h"

#include <mutex>
#include <utility>

namespace vo {

std::atomic<bool> capture_mode{false};

namespace {

struct InstalledSet {
  std::shared_mutex lock;
  std::optional<HotkeySet> set;
};

// Constructed on first use, which the language makes thread-safe, so static initialisers elsewhere
// can call it too.
InstalledSet& installed_set() {
  static InstalledSet installed;
  return installed;
}

// The set read by the HotkeySetReader this thread holds, if any. A second shared lock on the same
// thread is undefined and deadlocks once a writer waits.
thread_local const std::optional<HotkeySet>* held_by_this_thread = nullptr;

class NoKeysDown final : public KeyState {
 public:
  bool is_down(std::uint32_t) const override { return false; }
};

struct InstalledKeys {
  std::mutex lock;
  std::shared_ptr<const KeyState> keys = std::make_shared<NoKeysDown>();
};

InstalledKeys& installed_keys() {
  static InstalledKeys installed;
  return installed;
}

// The four modifiers down now, in the order ctrl, alt, shift, win.
struct ModifiersDown {
  bool ctrl, alt, shift, win;
};

ModifiersDown modifiers_down(const KeyState& keys) {
  // Win has no generic code covering both sides, so its two keys are asked separately.
  return {keys.is_down(vk::kControl), keys.is_down(vk::kMenu), keys.is_down(vk::kShift),
          keys.is_down(vk::kLeftWin) || keys.is_down(vk::kRightWin)};
}

bool same_modifiers(const ModifiersDown& down, const Chord& chord) {
  return down.ctrl == chord.ctrl && down.alt == chord.alt && down.shift == chord.shift &&
         down.win == chord.win;
}

}  // namespace

Modifier modifier_of_key(std::uint32_t virtual_key) {
  switch (virtual_key) {
    case vk::kControl:
    case vk::kLeftControl:
    case vk::kRightControl:
      return Modifier::Ctrl;
    case vk::kMenu:
    case vk::kLeftMenu:
    case vk::kRightMenu:
      return Modifier::Alt;
    case vk::kShift:
    case vk::kLeftShift:
    case vk::kRightShift:
      return Modifier::Shift;
    case vk::kLeftWin:
    case vk::kRightWin:
      return Modifier::Win;
    default:
      return Modifier::None;
  }
}

void install_hotkey_set(std::optional<HotkeySet> set) {
  auto& installed = installed_set();
  std::unique_lock lock(installed.lock);
  installed.set = std::move(set);
}

std::optional<HotkeySet> installed_hotkey_set() {
  if (held_by_this_thread) return *held_by_this_thread;
  auto& installed = installed_set();
  std::shared_lock lock(installed.lock);
  return installed.set;
}

std::optional<Chord> installed_push_to_talk_chord() {
  if (held_by_this_thread) {
    // The pointer says that a reader exists; the optional behind it may still be empty.
    if (!*held_by_this_thread) return std::nullopt;
    return (*held_by_this_thread)->push_to_talk_chord;
  }
  auto& installed = installed_set();
  std::shared_lock lock(installed.lock);
  if (!installed.set) return std::nullopt;
  return installed.set->push_to_talk_chord;
}

HotkeySetReader::HotkeySetReader() : lock_(installed_set().lock), set_(&installed_set().set) {
  // Published only once `lock_` has been acquired.
  held_by_this_thread = set_;
}

HotkeySetReader::~HotkeySetReader() {
  // Runs before `lock_` is destroyed, so the pointer is cleared while the lock is still held.
  held_by_this_thread = nullptr;
}

void install_key_state(std::shared_ptr<const KeyState> keys) {
  auto& installed = installed_keys();
  std::lock_guard lock(installed.lock);
  // Null puts the all-up state back, so the getter has an object to return.
  installed.keys = keys ? std::move(keys) : std::make_shared<NoKeysDown>();
}

std::shared_ptr<const KeyState> installed_key_state() {
  auto& installed = installed_keys();
  std::lock_guard lock(installed.lock);
  return installed.keys;
}

bool modifier_snapshot_matches(const KeyState& keys, const Chord& chord) {
  return same_modifiers(modifiers_down(keys), chord);
}

bool modifiers_match_beside(const KeyState& keys, const Chord& chord, const Chord& held) {
  const ModifiersDown down = modifiers_down(keys);
  // A wanted modifier must be down; an unwanted one may be down only if `held` has it. For a chord
  // without modifiers beside a held Ctrl+Win, Ctrl down passes and Shift down fails.
  const auto fits = [](bool is_down, bool wanted, bool may_be_held) {
    return is_down == wanted || (is_down && may_be_held);
  };
  return fits(down.ctrl, chord.ctrl, held.ctrl) && fits(down.alt, chord.alt, held.alt) &&
         fits(down.shift, chord.shift, held.shift) && fits(down.win, chord.win, held.win);
}

bool is_ptt_modifier_key(const HotkeySet& set, std::uint32_t virtual_key) {
  const Chord& chord = set.push_to_talk_chord;
  switch (modifier_of_key(virtual_key)) {
    case Modifier::Ctrl:
      return chord.ctrl;
    case Modifier::Alt:
      return chord.alt;
    case Modifier::Shift:
      return chord.shift;
    case Modifier::Win:
      return chord.win;
    case Modifier::None:
      return false;
  }
  return false;
}

bool ptt_chord_matches(const KeyState& keys, const Chord& push_to_talk_chord,
                       std::uint32_t virtual_key, bool down) {
  // `keys` may predate the event, so the event's own modifier is overridden. For a Ctrl+Win chord
  // with Win already down, a Ctrl press gives ctrl and win both true, a match; its release gives
  // ctrl false, no match.
  ModifiersDown state = modifiers_down(keys);
  switch (modifier_of_key(virtual_key)) {
    case Modifier::Ctrl:
      state.ctrl = down;
      break;
    case Modifier::Alt:
      state.alt = down;
      break;
    case Modifier::Shift:
      state.shift = down;
      break;
    case Modifier::Win:
      state.win = down;
      break;
    case Modifier::None:
      break;
  }
  return same_modifiers(state, push_to_talk_chord);
}

bool ptt_chord_still_held(const ProcessFlags& flags, const KeyState& keys, const Chord& chord) {
  // Only missing modifiers end the hold: extra ones are ignored, unlike in the exact tests, and a
  // chord without modifiers always counts as held.
  if (chord.ctrl && !flags.ctrl_down) return false;
  if (chord.win && !flags.win_down) return false;
  if (chord.alt && !keys.is_down(vk::kMenu)) return false;
  if (chord.shift && !keys.is_down(vk::kShift)) return false;
  return true;
}

void sync_modifier_flags(ProcessFlags& flags, const KeyState& keys) {
  // Alt and Shift need no flags here, since ptt_chord_still_held asks `keys` for them directly.
  flags.ctrl_down = keys.is_down(vk::kControl);
  flags.win_down = keys.is_down(vk::kLeftWin) || keys.is_down(vk::kRightWin);
}

}  // namespace vo
