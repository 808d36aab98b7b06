/*
 * Turns the shortcut texts of the settings into the chord set the keyboard hook acts on, and keeps
 * the hook from acting while a new shortcut is being captured. Each text is brought to a canonical
 * form, checked for duplicates and unsupported keys, parsed into chords and passed to
 * `spawn_keyboard_hook`; after that the windows are told which chords another program holds.
 * Captures share one count: the first to open switches `capture_mode` on and starts a thread that
 * reports the held modifiers, and closing the last one switches both off. Capture mode has to end
 * before the registration that follows, because no newly held keys are reported while it is on.
 */
#include "session/keys/shortcuts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <utility>

#include "common/json/writer.h"
#include "common/log.h"
#include "common/threads.h"
#include "common/unicode.h"
#include "session/keys/hook_decisions.h"
#include "session/keys/keyboard_hook.h"
#include "settings/page_events.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Also about how long the report thread outlives its flag, which it checks once per round.
constexpr auto kCaptureModifiersPeriod = 25ms;
constexpr std::string_view kCaptureThreadName = "vo-capture-mods";

// Indexed in step with the arrays in `held_elsewhere_texts` and `register_hotkeys`: push-to-talk,
// hands-free, paste-last, cancel. A change of order here must be made in both.
constexpr std::array<std::string_view, 4> kLabels = {"Push-to-talk", "Hands-free", "Paste last",
                                                     "Cancel"};

// Used through `fmt::runtime`, so the compiler doesn't check the placeholders against the
// arguments: the label comes first, then the shortcut.
constexpr std::string_view kHeldElsewhereText = "{} ({}) is already in use by another program";
constexpr std::string_view kCaptureTakenText =
    "The keys pressed ({}) are already in use by another program";
constexpr std::string_view kWarningLine = "Velmora Ondrel hotkey registration warning: {}";

// Open captures, and whether the modifier reports run.
std::atomic<std::uint32_t> capture_count{0};
std::atomic<bool> capture_loop_running{false};

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// The tokens of a canonical text.
std::vector<std::string_view> split_plus(std::string_view text) {
  // The tokens are views into `text`, which must outlive them. Empty pieces are kept: "Ctrl++Z"
  // gives "Ctrl", "" and "Z", and an empty text gives one empty token.
  std::vector<std::string_view> tokens;
  for (;;) {
    const auto plus = text.find('+');
    tokens.push_back(text.substr(0, plus));
    if (plus == std::string_view::npos) return tokens;
    text.remove_prefix(plus + 1);
  }
}

// The main keys that are not a digit or a letter (those are named by their character).
constexpr std::pair<std::string_view, std::uint32_t> kNamedKeys[] = {
    {"Backspace", 0x08}, {"Tab", 0x09}, {"Enter", 0x0D}, {"Escape", 0x1B}, {"Space", 0x20},
    {"Left", 0x25},      {"Up", 0x26},  {"Right", 0x27}, {"Down", 0x28},   {"Delete", 0x2E}};

// Upper case only, which suits canonical tokens: `normalize_hotkey_token` has already turned "z"
// into "Z".
bool is_digit_or_letter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// Expects a canonical token, as the comparison is case-sensitive. A digit or letter is its own key
// code ("A" is 0x41); a name outside the table, such as "F5", has none.
std::optional<std::uint32_t> main_key_code(std::string_view token) {
  if (token.size() == 1 && is_digit_or_letter(token.front())) {
    return static_cast<std::uint32_t>(token.front());
  }
  for (const auto& [name, code] : kNamedKeys) {
    if (token == name) return code;
  }
  return std::nullopt;
}

// The first main key of the table that is down, by its canonical token.
std::optional<std::string> main_key_down(const KeyState& keys) {
  // The range also runs over the punctuation between '9' and 'A', which the test skips. With
  // several keys down, digits win over letters and letters over the named keys.
  for (char c = '0'; c <= 'Z'; ++c) {
    if (is_digit_or_letter(c) && keys.is_down(static_cast<std::uint32_t>(c))) {
      return std::string(1, c);
    }
  }
  for (const auto& [name, code] : kNamedKeys) {
    if (keys.is_down(code)) return std::string(name);
  }
  return std::nullopt;
}

void warn_windows(const ApplicationHandle& app, const std::string& message) {
  log_error(fmt::runtime(kWarningLine), message);
  app.emit(kHotkeyErrorEvent, json::string_text(message));
}

// The texts of the shortcuts of `hotkeys` whose exact chord is among `held`, in label order.
std::vector<std::string> held_elsewhere_texts(const Hotkeys& hotkeys,
                                              const std::vector<KeyGrab>& held) {
  const std::array<const std::string*, 4> texts = {&hotkeys.pushToTalk, &hotkeys.handsFree,
                                                   &hotkeys.pasteLast, &hotkeys.cancel};
  std::vector<std::string> told;
  for (std::size_t index = 0; index < texts.size(); ++index) {
    const std::string canonical = canonical_hotkey_text(*texts[index]);
    const Result<Chord> chord = parse_hotkey(canonical);
    // `held` may also contain the cancel key combined with push-to-talk modifiers. Such a grab
    // equals the exact chord of the cancel shortcut in no case, so it isn't reported as that
    // shortcut. Texts that don't parse and chords without a main key are passed over.
    if (!chord || chord->kind != ChordKind::WithKey ||
        std::ranges::find(held, exact_grab(*chord)) == held.end()) {
      continue;
    }
    told.push_back(fmt::format(fmt::runtime(kHeldElsewhereText), kLabels[index],
                               shortcut_shown_to_user(canonical)));
  }
  return told;
}

Hotkeys hotkeys_of(const ApplicationHandle& app) {
  return app.state().config.with([](const AppConfig& c) { return c.hotkeys; });
}

// After a registration: tells the windows of each installed shortcut another program holds, once.
void report_keys_held_elsewhere(const ApplicationHandle& app) {
  // This call also marks the keys as named, so a second registration of the same set stays quiet
  // about them. It gives none while a capture is open or no hook runs.
  const std::optional<std::vector<KeyGrab>> held = keys_newly_held_elsewhere();
  if (!held) return;
  for (const std::string& text : held_elsewhere_texts(hotkeys_of(app), *held)) {
    warn_windows(app, text);
  }
}

// Matches Escape on its own only: "Esc" passes, "Ctrl+Esc" does not.
bool is_escape_text(std::string_view text) {
  const std::string lowered = to_lower_ascii(text);
  return lowered == "esc" || lowered == "escape";
}

std::string modifiers_payload(const std::vector<std::string>& modifiers) {
  json::Writer writer;
  writer.begin_array();
  for (const auto& modifier : modifiers) writer.string(modifier);
  writer.end_array();
  return writer.take();
}

}  // namespace

// Replaces only the logo key's token, under whatever alias it was written, and keeps the other
// tokens and the spacing: "Ctrl + win + Z" becomes "Ctrl + Super + Z".
std::string shortcut_shown_to_user(std::string_view shortcut) {
  // The name Linux desktops give the logo key.
  constexpr std::string_view kLogoKeyName = "Super";
  std::string shown;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = shortcut.find('+', start);
    // After the last '+' `plus` is npos; the count is then still larger than what is left, and
    // `substr` cuts it to the end of the text.
    const std::string_view token = shortcut.substr(start, plus - start);
    const std::size_t lead = token.find_first_not_of(' ');
    const std::size_t tail = token.find_last_not_of(' ');
    // A token that passes this test has a visible character, so `lead` and `tail` are real
    // positions inside the branch. For a blank token both would be npos.
    if (normalize_hotkey_token(token) == "Win") {
      shown += token.substr(0, lead);
      shown += kLogoKeyName;
      shown += token.substr(tail + 1);
    } else {
      shown += token;
    }
    if (plus == std::string_view::npos) return shown;
    shown += '+';
    start = plus + 1;
  }
}

std::optional<std::string> normalize_hotkey_token(std::string_view token) {
  const std::string lowered = to_lower_ascii(trim(token));
  if (lowered.empty()) return std::nullopt;
  if (lowered == "win" || lowered == "windows" || lowered == "meta" || lowered == "super") {
    return "Win";
  }
  if (lowered == "ctrl" || lowered == "control") return "Ctrl";
  if (lowered == "alt") return "Alt";
  if (lowered == "shift") return "Shift";
  if (lowered == "space") return "Space";
  if (lowered == "esc" || lowered == "escape") return "Escape";
  // Any other word passes through with only its case changed ("backspace" to "Backspace", "f5" to
  // "F5"); whether such a key exists is decided later by `main_key_code`. The first character
  // exists because empty tokens returned above.
  std::string out = lowered;
  out.front() = to_upper_ascii(out.front());
  return out;
}

// Blank tokens are dropped and the order is kept: " control + + z" becomes "Ctrl+Z", and a lone
// "+" becomes empty. Applying it to its own result changes nothing, so callers may pass canonical
// texts on to `parse_hotkey`.
std::string canonical_hotkey_text(std::string_view text) {
  std::string out;
  for (const auto token : split_plus(text)) {
    const auto normalized = normalize_hotkey_token(token);
    if (!normalized) continue;
    if (!out.empty()) out += '+';
    out += *normalized;
  }
  return out;
}

Result<Chord> parse_hotkey(std::string_view text) {
  const std::string canonical = canonical_hotkey_text(text);
  if (canonical.empty()) return fail(fmt::format("Invalid hotkey '{}': empty", text));
  Chord chord;
  std::optional<std::uint32_t> key;
  // Modifiers may come in any order and may repeat, but there can be one main key at most.
  for (const auto token : split_plus(canonical)) {
    if (token == "Ctrl") {
      chord.ctrl = true;
    } else if (token == "Alt") {
      chord.alt = true;
    } else if (token == "Shift") {
      chord.shift = true;
    } else if (token == "Win") {
      // Tested before the key is looked up, so any second token that isn't a modifier ends here,
      // known or not: "A+Foo" reports multiple main keys, while "Foo+A" reports the unsupported
      // 'Foo'.
      chord.win = true;
    } else if (key) {
      return fail(fmt::format("Invalid hotkey '{}': multiple main keys", text));
    } else if (const auto code = main_key_code(token)) {
      key = code;
    } else {
      return fail(fmt::format("Unsupported key '{}'", token));
    }
  }
  // A text of modifiers alone is valid too; its chord keeps the default kind and key.
  if (key) {
    chord.kind = ChordKind::WithKey;
    chord.key = *key;
  }
  return chord;
}

Result<HotkeySet> parse_hotkey_set(const Hotkeys& hotkeys) {
  auto push_to_talk = parse_hotkey(hotkeys.pushToTalk);
  if (!push_to_talk) return fail(push_to_talk.error());
  auto hands_free = parse_hotkey(hotkeys.handsFree);
  if (!hands_free) return fail(hands_free.error());
  auto paste_last = parse_hotkey(hotkeys.pasteLast);
  if (!paste_last) return fail(paste_last.error());
  auto cancel = parse_hotkey(hotkeys.cancel);
  if (!cancel) return fail(cancel.error());
  return HotkeySet{*push_to_talk, *hands_free, *paste_last, *cancel,
                   is_escape_text(hotkeys.cancel)};
}

// Every check comes before the set is handed over, so a refused set of shortcuts leaves the one
// already installed in force.
Status register_hotkeys(const ApplicationHandle& app) {
  const Hotkeys hotkeys = hotkeys_of(app);
  const std::array<std::string, 4> canonical = {
      canonical_hotkey_text(hotkeys.pushToTalk), canonical_hotkey_text(hotkeys.handsFree),
      canonical_hotkey_text(hotkeys.pasteLast), canonical_hotkey_text(hotkeys.cancel)};

  for (std::size_t first = 0; first < canonical.size(); ++first) {
    for (std::size_t second = first + 1; second < canonical.size(); ++second) {
      // Compares canonical texts, so "control+z" and "Ctrl+Z" collide. Two empty shortcuts collide
      // as well and are reported as duplicates before the support check sees them.
      if (canonical[first] != canonical[second]) continue;
      return fail(
          fmt::format("Two shortcuts can't be the same: {} and {} are both {}. Change one of them.",
                      kLabels[first], kLabels[second], shortcut_shown_to_user(canonical[first])));
    }
  }
  // Parsed one at a time to name the shortcut at fault in the message; the errors of
  // `parse_hotkey_set` carry no label.
  for (std::size_t index = 0; index < canonical.size(); ++index) {
    if (parse_hotkey(canonical[index])) continue;
    return fail(fmt::format("{} ({}) isn't supported. Pick a different shortcut.", kLabels[index],
                            shortcut_shown_to_user(canonical[index])));
  }
  auto set = parse_hotkey_set(hotkeys);
  if (!set) return fail(set.error());
  if (Status spawned = spawn_keyboard_hook(app, std::move(*set)); !spawned) return spawned;
  // Comes after the spawn because the look for held keys needs the running source and the newly
  // installed set.
  report_keys_held_elsewhere(app);
  return ok();
}

// Unlike the report after a registration, this marks nothing as named, so repeated calls can give
// the same texts. An empty list can also mean that no hook runs.
std::vector<std::string> shortcuts_held_elsewhere(const ApplicationHandle& app) {
  const std::optional<std::vector<KeyGrab>> held = keys_held_elsewhere();
  if (!held) return {};
  return held_elsewhere_texts(hotkeys_of(app), *held);
}

std::string hotkeys_in_force_text(const Hotkeys& hotkeys) {
  return fmt::format(
      "PTT={} HandsFree={} PasteLast={} Cancel={}{}", canonical_hotkey_text(hotkeys.pushToTalk),
      canonical_hotkey_text(hotkeys.handsFree), canonical_hotkey_text(hotkeys.pasteLast),
      canonical_hotkey_text(hotkeys.cancel),
      is_escape_text(hotkeys.cancel) ? " (while recording)" : "");
}

void enter_hotkey_capture(const ApplicationHandle& app) {
  // The count before the increment: only the capture that finds it at 0 sets up the mode, and
  // nested ones just add to it.
  if (capture_count.fetch_add(1) != 0) return;
  // Set before the thread starts, or the loop could find it false and return at once.
  capture_loop_running = true;
  capture_mode = true;
  app.flags().ptt_held = false;
  app.flags().ptt_latched = false;
  auto started = start_detached_thread(std::string(kCaptureThreadName),
                                       [app] { emit_capture_modifiers_loop(app); });
  // The capture still works without the reports: the page only misses the held modifiers.
  if (!started) log_error("Velmora Ondrel shortcut capture: {}", started.error());
}

// Returns the count as it was before leaving: 2 means another capture is still open, 1 that this
// was the last, 0 that none was open.
std::uint32_t leave_hotkey_capture() {
  std::uint32_t count = capture_count.load();
  // A plain decrement at 0 would wrap the unsigned count round. A failed exchange reloads `count`,
  // so the test against 0 is repeated on the fresh value.
  while (count != 0 && !capture_count.compare_exchange_weak(count, count - 1)) {
  }
  return count;
}

void end_capture_mode() {
  capture_loop_running = false;
  capture_mode = false;
}

Status end_hotkey_capture(const ApplicationHandle& app) {
  // With 0 nothing is registered either: the captures were already closed, for instance by
  // `end_all_hotkey_captures`.
  if (leave_hotkey_capture() != 1) return ok();
  end_capture_mode();
  return register_hotkeys(app);
}

// Registers even when no capture was open, unlike `end_hotkey_capture`. Setting the count to 0
// makes a later leave by one of the closed captures do nothing.
Status end_all_hotkey_captures(const ApplicationHandle& app) {
  const bool was_open = capture_count.exchange(0) != 0;
  // Read while the keys are still held: the focus goes as the other program's grab begins.
  const std::optional<std::string> taken =
      was_open ? held_shortcut(*installed_key_state()) : std::nullopt;
  end_capture_mode();
  Status registered = register_hotkeys(app);
  // The warning goes out whether or not the registration succeeded; the caller gets the
  // registration's own status.
  if (taken) {
    warn_windows(app, fmt::format(fmt::runtime(kCaptureTakenText), shortcut_shown_to_user(*taken)));
  }
  return registered;
}

void emit_capture_modifiers_loop(const ApplicationHandle& app) {
  // Reports in every round, changed or not, so a page that starts listening late has the current
  // modifiers with the next event.
  while (capture_loop_running) {
    app.emit(kCaptureModifiersEvent, modifiers_payload(held_modifiers(*installed_key_state())));
    app.clock().sleep_for(kCaptureModifiersPeriod);
  }
}

std::optional<std::string> held_shortcut(const KeyState& keys) {
  // Modifiers alone are no shortcut yet and give none.
  const std::optional<std::string> key = main_key_down(keys);
  if (!key) return std::nullopt;
  // In the order every shortcut text names them, the shipped "Shift+Alt+Z" and what the page
  // captures alike; `held_modifiers` keeps the order of its own report.
  const std::vector<std::string> held = held_modifiers(keys);
  std::string shortcut;
  for (const std::string_view modifier : {"Ctrl", "Shift", "Alt", "Win"}) {
    if (std::ranges::find(held, modifier) != held.end()) shortcut += std::string(modifier) + "+";
  }
  return shortcut + *key;
}

std::vector<std::string> held_modifiers(const KeyState& keys) {
  std::vector<std::string> held;
  if (keys.is_down(vk::kControl)) held.emplace_back("Ctrl");
  if (keys.is_down(vk::kMenu)) held.emplace_back("Alt");
  if (keys.is_down(vk::kShift)) held.emplace_back("Shift");
  // Either logo key, or both at once, gives a single "Win".
  if (keys.is_down(vk::kLeftWin) || keys.is_down(vk::kRightWin)) held.emplace_back("Win");
  return held;
}

}  // namespace vo
