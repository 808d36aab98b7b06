#include "session/keys/hook_decisions.h"

#include <chrono>
#include <string_view>

namespace vo {

namespace {

// The refusal of a start while another dictation runs; nothing was undone.
constexpr std::string_view kBusy = "Busy";

// The left or right key of a generic modifier code, or the code itself.
bool names_key(std::uint32_t code, std::uint32_t key) {
  if (code == key) return true;
  switch (code) {
    case vk::kShift:
      return key == vk::kLeftShift || key == vk::kRightShift;
    case vk::kControl:
      return key == vk::kLeftControl || key == vk::kRightControl;
    case vk::kMenu:
      return key == vk::kLeftMenu || key == vk::kRightMenu;
    default:
      return false;
  }
}

// The other key of a left and right pair, 0 for other keys.
std::uint32_t other_side(std::uint32_t key) {
  switch (key) {
    case vk::kLeftShift:
      return vk::kRightShift;
    case vk::kRightShift:
      return vk::kLeftShift;
    case vk::kLeftControl:
      return vk::kRightControl;
    case vk::kRightControl:
      return vk::kLeftControl;
    case vk::kLeftMenu:
      return vk::kRightMenu;
    case vk::kRightMenu:
      return vk::kLeftMenu;
    default:
      return 0;
  }
}

// The keys down once the event has happened.
class KeysAfter final : public KeyState {
 public:
  KeysAfter(const KeyState& before, const KeyEvent& event) : before_(before), event_(event) {}

  bool is_down(std::uint32_t code) const override {
    if (!names_key(code, event_.virtual_key) || event_.virtual_key == 0) {
      return before_.is_down(code);
    }
    if (code == event_.virtual_key) return event_.down;
    // A generic code: this key, or the other one of the pair.
    const std::uint32_t other = other_side(event_.virtual_key);
    return event_.down || (other != 0 && before_.is_down(other));
  }

 private:
  const KeyState& before_;
  const KeyEvent& event_;
};

bool is_key_of(const Chord& chord, const KeyEvent& event) {
  return chord.kind == ChordKind::WithKey && event.virtual_key == chord.key;
}

// The chord whose modifiers a held push-to-talk take keeps down; none for a chord with a main
// key, which never starts a take.
Chord held_push_to_talk_modifiers(const HotkeySet& set) {
  if (set.push_to_talk_chord.kind != ChordKind::ModifiersOnly) return Chord{};
  return set.push_to_talk_chord;
}

// The cancel chord with its exact modifiers; while a take is under way (the cancel armed) also
// with modifiers of the push-to-talk chord held besides, since a push-to-talk take can be
// cancelled only while its chord is still down: letting go of it ends the take. A key another
// shortcut took in this event is not also a cancel.
bool cancel_chord_pressed(const HotkeySet& set, const KeyState& keys, bool take_under_way,
                          bool taken) {
  if (modifier_snapshot_matches(keys, set.cancel_chord)) return true;
  return take_under_way && !taken &&
         modifiers_match_beside(keys, set.cancel_chord, held_push_to_talk_modifiers(set));
}

// The cancel key's grabs while it is armed in its Escape form: its exact chord, and the chord
// with each combination of the push-to-talk modifiers it lacks.
void add_cancel_grabs(const HotkeySet& set, std::vector<KeyGrab>& grabs) {
  const KeyGrab exact = exact_grab(set.cancel_chord);
  const Chord held = held_push_to_talk_modifiers(set);
  std::vector<bool KeyGrab::*> extra;
  if (held.ctrl && !exact.ctrl) extra.push_back(&KeyGrab::ctrl);
  if (held.alt && !exact.alt) extra.push_back(&KeyGrab::alt);
  if (held.shift && !exact.shift) extra.push_back(&KeyGrab::shift);
  if (held.win && !exact.win) extra.push_back(&KeyGrab::win);
  for (std::size_t combination = 0; combination < (std::size_t{1} << extra.size()); ++combination) {
    KeyGrab grab = exact;
    for (std::size_t i = 0; i < extra.size(); ++i) {
      if ((combination >> i) & 1) grab.*extra[i] = true;
    }
    grabs.push_back(grab);
  }
}

}  // namespace

KeyGrab exact_grab(const Chord& chord) {
  return KeyGrab{.virtual_key = chord.key,
                 .ctrl = chord.ctrl,
                 .alt = chord.alt,
                 .shift = chord.shift,
                 .win = chord.win};
}

KeyboardHookEngine::KeyboardHookEngine(HookSession& session, ProcessFlags& flags,
                                       const Clock& clock)
    : session_(session), flags_(flags), clock_(clock) {}

std::uint64_t KeyboardHookEngine::now_ms() const {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wall_now().time_since_epoch());
  return since_epoch.count() > 0 ? static_cast<std::uint64_t>(since_epoch.count()) : 0;
}

bool KeyboardHookEngine::at_least_since(std::uint64_t now, std::uint64_t stamp,
                                        std::uint64_t interval) {
  if (stamp == 0 || now < stamp) return true;
  return now - stamp >= interval;
}

bool KeyboardHookEngine::debounce_hotkey() {
  const std::uint64_t now = now_ms();
  if (!at_least_since(now, last_hotkey_action_ms_, kHotkeyDebounceMs)) return false;
  last_hotkey_action_ms_ = now;
  return true;
}

KeyVerdict KeyboardHookEngine::keyboard_hook_proc(const KeyEvent& event,
                                                  const KeyState& keys_before) {
  const std::uint32_t key = event.virtual_key;
  const bool down = event.down;

  // The hold flags follow every key, also while nothing else may act.
  if (key == vk::kLeftWin || key == vk::kRightWin) flags_.win_down = down;
  if (key == vk::kLeftControl || key == vk::kRightControl || key == vk::kControl) {
    flags_.ctrl_down = down;
  }
  if (capture_mode) return KeyVerdict::Pass;

  // Held for the whole event: a registration waits until the event is handled.
  HotkeySetReader reader;
  if (!reader.set()) return KeyVerdict::Pass;
  const HotkeySet& set = *reader.set();
  bool handled = false;

  // Hands-free: locks a push-to-talk recording, stops a hands-free one; never starts one.
  if (down && is_key_of(set.hands_free_chord, event) && session_.phase() == Phase::Recording) {
    const std::optional<RecordSource> source = session_.record_source();
    if (source == RecordSource::PushToTalk) {
      flags_.ptt_held = false;
      handled = true;
      session_.toggle_handsfree();
    } else if (source == RecordSource::HandsFree) {
      if (modifier_snapshot_matches(keys_before, set.hands_free_chord) && debounce_hotkey()) {
        flags_.ptt_held = false;
        session_.on_handsfree_key();
        handled = true;
      }
    }
  }

  // Push-to-talk: only a chord of modifiers alone.
  const Chord& ptt = set.push_to_talk_chord;
  if (ptt.kind == ChordKind::ModifiersOnly) {
    if (!ptt_chord_matches(keys_before, ptt, 0, false)) {
      flags_.ptt_latched = false;
      if (session_.phase() == Phase::Idle) flags_.ptt_held = false;
    }
    if (down) {
      if (is_ptt_modifier_key(set, key) && ptt_chord_matches(keys_before, ptt, key, true)) {
        on_push_to_talk_press(set, event, keys_before);
      }
    } else if (flags_.ptt_held && is_ptt_modifier_key(set, key) && !session_.is_early_release() &&
               !ptt_chord_still_held(flags_, keys_before, ptt)) {
      flags_.ptt_held = false;
      if (session_.record_source() == RecordSource::PushToTalk &&
          session_.phase() == Phase::Recording) {
        session_.stop_dictation();
      }
    }
    on_push_to_talk_release(set, keys_before);
  }

  // Paste last: swallowed also when the debounce refuses.
  if (down && is_key_of(set.paste_last_chord, event) &&
      modifier_snapshot_matches(keys_before, set.paste_last_chord)) {
    handled = true;
    if (debounce_hotkey()) session_.on_paste_last_key();
  }

  // Cancel: the Escape form only while armed, and then swallowed; other forms act at any time
  // and pass on.
  if (!set.cancel_is_escape || flags_.cancel_armed) {
    if (down && is_key_of(set.cancel_chord, event) &&
        cancel_chord_pressed(set, keys_before, flags_.cancel_armed, handled)) {
      if (debounce_hotkey()) {
        // The release of a push-to-talk chord held through the cancel ends nothing: the cancel
        // runs on a thread of its own and may not have ended the recording by then.
        flags_.ptt_held = false;
        session_.on_cancel_key();
      }
      if (set.cancel_is_escape) return KeyVerdict::Swallow;
    }
  }

  return down && handled ? KeyVerdict::Swallow : KeyVerdict::Pass;
}

void KeyboardHookEngine::on_push_to_talk_press(const HotkeySet& set, const KeyEvent& event,
                                               const KeyState& keys_before) {
  const Chord& ptt = set.push_to_talk_chord;
  if (ptt.kind != ChordKind::ModifiersOnly) return;
  const Phase phase = session_.phase();
  // A leftover of a recording that ended.
  if (phase == Phase::Idle && flags_.ptt_held) flags_.ptt_held = false;
  if (!ptt_chord_matches(keys_before, ptt, event.virtual_key, true) || flags_.ptt_latched ||
      phase != Phase::Idle || flags_.ptt_held) {
    return;
  }
  const std::uint64_t now = now_ms();
  if (!at_least_since(now, last_ptt_press_ms_, kPushToTalkDebounceMs)) return;
  last_ptt_press_ms_ = now;

  flags_.ptt_latched = true;
  flags_.ptt_held = true;
  // From the keys down with this press counted: the release checks read these flags, and the
  // pressed key is not down yet in the state before the event.
  sync_modifier_flags(flags_, KeysAfter(keys_before, event));

  session_.begin_session(RecordSource::PushToTalk);
  const Status started = session_.start_dictation(RecordSource::PushToTalk, true);
  if (started) return;
  flags_.ptt_held = false;
  // Any other failure has undone the start itself and shows its own status.
  if (started.error() == kBusy) session_.abort_start();
}

void KeyboardHookEngine::on_push_to_talk_release(const HotkeySet& set,
                                                 const KeyState& keys_before) {
  if (!flags_.ptt_held || session_.is_early_release() ||
      ptt_chord_still_held(flags_, keys_before, set.push_to_talk_chord)) {
    return;
  }
  flags_.ptt_held = false;
  flags_.ptt_latched = false;
  if (session_.record_source() == RecordSource::PushToTalk &&
      session_.phase() == Phase::Recording) {
    session_.stop_dictation();
  }
}

std::vector<KeyGrab> keys_to_grab(const HotkeySet& set, Phase phase,
                                  std::optional<RecordSource> source, bool cancel_armed,
                                  bool capturing) {
  std::vector<KeyGrab> grabs;
  if (capturing) return grabs;
  const Chord& hands_free = set.hands_free_chord;
  if (hands_free.kind == ChordKind::WithKey && phase == Phase::Recording) {
    if (source == RecordSource::PushToTalk) {
      // No modifier test applies to the lock.
      grabs.push_back(KeyGrab{.virtual_key = hands_free.key, .any_modifiers = true});
    } else if (source == RecordSource::HandsFree) {
      grabs.push_back(exact_grab(hands_free));
    }
  }
  if (set.paste_last_chord.kind == ChordKind::WithKey) {
    grabs.push_back(exact_grab(set.paste_last_chord));
  }
  if (set.cancel_is_escape && cancel_armed && set.cancel_chord.kind == ChordKind::WithKey) {
    add_cancel_grabs(set, grabs);
  }
  // Keys of the push-to-talk chord are never taken from the applications.
  std::erase_if(grabs, [](const KeyGrab& grab) {
    return grab.virtual_key == 0 || modifier_of_key(grab.virtual_key) != Modifier::None;
  });
  return grabs;
}

}  // namespace vo
