// Shortcut texts: canonical form and parsing, the registration's checks and their messages, and
// the capture mode's open and close counting with its modifier reports.

#include "session/keys/shortcuts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "session/keys/keyboard_hook.h"
#include "session/session_fixture.h"
#include "settings/page_events.h"
#include "support/manual_clock.h"
#include "support/scripted_key_state.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// A keyboard with no key events: runs until stopped.
class IdleKeyboardSource : public KeyboardSource {
 public:
  Status run(Handler) override {
    std::unique_lock guard(lock_);
    stopped_changed_.wait(guard, [&] { return stopped_; });
    return ok();
  }
  std::vector<KeyGrab> set_grabs(std::vector<KeyGrab>) override { return {}; }
  std::vector<KeyGrab> held_elsewhere(const std::vector<KeyGrab>&) override { return {}; }
  void stop() override {
    std::lock_guard guard(lock_);
    stopped_ = true;
    stopped_changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable stopped_changed_;
  bool stopped_ = false;
};

void install_idle_keyboard() {
  install_keyboard_source([]() -> Result<std::unique_ptr<KeyboardSource>> {
    return std::make_unique<IdleKeyboardSource>();
  });
}

void remove_keyboard() {
  stop_keyboard_hook();
  install_keyboard_source(nullptr);
  install_hotkey_set(std::nullopt);
}

// --- parsing ---

struct ParseCase {
  const char* name;
  std::string text;
  std::string canonical;
  // The chord, or the parser's message.
  std::optional<Chord> chord;
  std::string error;

  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

Chord modifiers(bool ctrl, bool alt, bool shift, bool win) {
  return Chord{ChordKind::ModifiersOnly, 0, ctrl, alt, shift, win};
}
Chord with_key(std::uint32_t key, bool ctrl, bool alt, bool shift, bool win) {
  return Chord{ChordKind::WithKey, key, ctrl, alt, shift, win};
}

ParseCase parses(const char* name, std::string text, std::string canonical, Chord chord) {
  return ParseCase{name, std::move(text), std::move(canonical), chord, {}};
}
ParseCase fails(const char* name, std::string text, std::string canonical, std::string error) {
  return ParseCase{name, std::move(text), std::move(canonical), std::nullopt, std::move(error)};
}

class ParseHotkey : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseHotkey, CanonicalTextAndChordOrMessage) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(canonical_hotkey_text(c.text), c.canonical);
  const auto parsed = parse_hotkey(c.text);
  if (c.chord) {
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, *c.chord);
  } else {
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHotkey,
    testing::Values(
        parses("SpacedModifiers", " ctrl + win ", "Ctrl+Win", modifiers(true, false, false, true)),
        parses("SuperIsWin", "super+ctrl", "Win+Ctrl", modifiers(true, false, false, true)),
        parses("RepeatedModifier", "meta+windows+Win", "Win+Win+Win",
               modifiers(false, false, false, true)),
        parses("Letter", "ctrl+shift+a", "Ctrl+Shift+A", with_key(0x41, true, false, true, false)),
        parses("KeyBeforeModifiers", "z+Shift+ALT", "Z+Shift+Alt",
               with_key(0x5A, false, true, true, false)),
        parses("Digit", "Alt+7", "Alt+7", with_key(0x37, false, true, false, false)),
        parses("EmptyTokensDropped", "ctrl++space", "Ctrl+Space",
               with_key(0x20, true, false, false, false)),
        parses("EscAlone", "esc", "Escape", with_key(0x1B, false, false, false, false)),
        parses("NamedKeysLowerCased", "BACKSPACE", "Backspace",
               with_key(0x08, false, false, false, false)),
        parses("Enter", "Shift+enter", "Shift+Enter", with_key(0x0D, false, false, true, false)),
        parses("Arrow", "ctrl+LEFT", "Ctrl+Left", with_key(0x25, true, false, false, false)),
        parses("Delete", "delete", "Delete", with_key(0x2E, false, false, false, false)),
        fails("Empty", " + ", "", "Invalid hotkey ' + ': empty"),
        fails("TwoMainKeys", "Ctrl+A+B", "Ctrl+A+B",
              "Invalid hotkey 'Ctrl+A+B': multiple main keys"),
        fails("FunctionKey", "CTRL+F9", "Ctrl+F9", "Unsupported key 'F9'"),
        // The second-main-key check comes before the check of the key itself.
        fails("UnknownThenKey", "Ctrl+Foo+A", "Ctrl+Foo+A", "Unsupported key 'Foo'"),
        fails("KeyThenUnknown", "Ctrl+A+Foo", "Ctrl+A+Foo",
              "Invalid hotkey 'Ctrl+A+Foo': multiple main keys"),
        fails("Punctuation", "Ctrl+;", "Ctrl+;", "Unsupported key ';'")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutShownToUser, NamesTheLogoKeySuper) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ctrl+Win", "Ctrl+Super"},
      {"Ctrl+Win+Space", "Ctrl+Super+Space"},
      {"ctrl + win + space", "ctrl + Super + space"},
      {"Meta+A", "Super+A"},
      {"Shift+Alt+Z", "Shift+Alt+Z"},
      {"Ctrl+Winkey", "Ctrl+Winkey"},
      {"", ""},
      {"Ctrl++", "Ctrl++"},
  };
  for (const auto& [stored, shown] : cases)
    EXPECT_EQ(shortcut_shown_to_user(stored), shown) << stored;
}

TEST(ParseHotkeySet, DefaultsAndTheEscapeForm) {
  const auto set = parse_hotkey_set(default_hotkeys());
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->push_to_talk_chord, modifiers(true, false, false, true));
  EXPECT_EQ(set->hands_free_chord, with_key(0x20, true, false, false, true));
  EXPECT_EQ(set->paste_last_chord, with_key(0x5A, false, true, true, false));
  EXPECT_EQ(set->cancel_chord, with_key(0x1B, false, false, false, false));
  EXPECT_TRUE(set->cancel_is_escape);

  for (const auto& [text, is_escape] : std::vector<std::pair<std::string, bool>>{
           {"ESC", true}, {"eScApE", true}, {" Escape", false}, {"Ctrl+Escape", false}}) {
    Hotkeys hotkeys = default_hotkeys();
    hotkeys.cancel = text;
    const auto parsed = parse_hotkey_set(hotkeys);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->cancel_is_escape, is_escape) << text;
    EXPECT_EQ(parsed->cancel_chord.key, 0x1Bu) << text;
  }
}

TEST(ParseHotkeySet, FirstErrorInLabelOrder) {
  const auto set = parse_hotkey_set(Hotkeys{"Ctrl+Win", "", "Ctrl+F9", "Escape"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Invalid hotkey '': empty");
}

// --- registration ---

struct RegisterCase {
  const char* name;
  Hotkeys hotkeys;
  std::string error;  // empty: registers

  friend void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }
};

class RegisterHotkeys : public testing::TestWithParam<RegisterCase> {
 protected:
  void SetUp() override { install_idle_keyboard(); }
  void TearDown() override { remove_keyboard(); }
  test::SessionFixture fixture;
};

TEST_P(RegisterHotkeys, ChecksInOrder) {
  const RegisterCase& c = GetParam();
  const HotkeySet before{modifiers(false, true, false, false), {}, {}, {}, false};
  install_hotkey_set(before);
  fixture.state->config.with([&](AppConfig& config) { config.hotkeys = c.hotkeys; });

  const Status registered = register_hotkeys(fixture.app);
  if (c.error.empty()) {
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(installed_hotkey_set(), parse_hotkey_set(c.hotkeys).value());
  } else {
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), c.error);
    EXPECT_EQ(installed_hotkey_set(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterHotkeys,
    testing::Values(
        RegisterCase{"Defaults", default_hotkeys(), ""},
        // The same chord in another token order is not a duplicate.
        RegisterCase{"SameChordOtherOrder", {"Win+Ctrl", "Ctrl+Win", "Shift+Alt+Z", "Escape"}, ""},
        RegisterCase{"Duplicate",
                     {"ctrl+win+space", "Ctrl + Win + Space", "Shift+Alt+Z", "Escape"},
                     "Two shortcuts can't be the same: Push-to-talk and Hands-free are both "
                     "Ctrl+Super+Space. Change one of them."},
        RegisterCase{"LastPairDuplicate",
                     {"Ctrl+Win", "Ctrl+Win+Space", "esc", "Escape"},
                     "Two shortcuts can't be the same: Paste last and Cancel are both Escape. "
                     "Change one of them."},
        // Two empty shortcuts are equal before either is found unsupported.
        RegisterCase{"TwoEmpty",
                     {"Ctrl+Win", "", "Shift+Alt+Z", " + "},
                     "Two shortcuts can't be the same: Hands-free and Cancel are both . Change "
                     "one of them."},
        RegisterCase{"DuplicateBeforeUnsupported",
                     {"Ctrl+Win", "Ctrl+Win+Space", "Ctrl+F9", "ctrl+f9"},
                     "Two shortcuts can't be the same: Paste last and Cancel are both Ctrl+F9. "
                     "Change one of them."},
        RegisterCase{"Unsupported",
                     {"Ctrl+Win", "Ctrl+Win+Space", "Ctrl+F9", "Escape"},
                     "Paste last (Ctrl+F9) isn't supported. Pick a different shortcut."},
        RegisterCase{"EmptyIsUnsupported",
                     {"", "Ctrl+Win+Space", "Shift+Alt+Z", "Escape"},
                     "Push-to-talk () isn't supported. Pick a different shortcut."},
        RegisterCase{"OnlyTheLogoKeyTokenIsShownAsSuper",
                     {"Ctrl+Win", "Ctrl+Superkey", "Shift+Alt+Z", "Escape"},
                     "Hands-free (Ctrl+Superkey) isn't supported. Pick a different shortcut."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- capture ---

class HotkeyCapture : public testing::Test {
 protected:
  void SetUp() override {
    install_key_state(keys);
    install_idle_keyboard();
    install_hotkey_set(std::nullopt);
  }
  void TearDown() override {
    (void)end_all_hotkey_captures(app);
    clock->close();
    remove_keyboard();
    install_key_state(nullptr);
    main_thread->close();
  }

  std::size_t reports() const {
    std::size_t count = 0;
    for (const auto& event : events->events()) count += event.name == kCaptureModifiersEvent;
    return count;
  }
  bool wait_for_reports(std::size_t count) {
    for (int i = 0; i < 5000 && reports() < count; ++i) std::this_thread::sleep_for(1ms);
    return reports() >= count;
  }

  std::shared_ptr<test::ScriptedKeyState> keys = std::make_shared<test::ScriptedKeyState>();
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::FakeMainThread> main_thread = std::make_shared<test::FakeMainThread>();
  std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>(AppConfig{}, nullptr, clock);
  ApplicationHandle app{
      state,
      AppServices{events, main_thread, std::make_shared<test::FakeOverlayWindow>(), clock, clock}};
};

TEST_F(HotkeyCapture, OpensOnceClosesAtTheLastEndAndRegistersThen) {
  app.flags().ptt_held = true;
  app.flags().ptt_latched = true;
  enter_hotkey_capture(app);
  enter_hotkey_capture(app);
  EXPECT_TRUE(capture_mode);
  EXPECT_FALSE(app.flags().ptt_held);
  EXPECT_FALSE(app.flags().ptt_latched);

  ASSERT_TRUE(end_hotkey_capture(app));
  EXPECT_TRUE(capture_mode);
  EXPECT_EQ(installed_hotkey_set(), std::nullopt) << "registered while a capture is open";

  ASSERT_TRUE(end_hotkey_capture(app));
  EXPECT_FALSE(capture_mode);
  EXPECT_EQ(installed_hotkey_set(), parse_hotkey_set(default_hotkeys()).value());
}

TEST_F(HotkeyCapture, EndWithoutBeginChangesNothing) {
  ASSERT_TRUE(end_hotkey_capture(app));
  EXPECT_EQ(leave_hotkey_capture(), 0u);
  EXPECT_EQ(installed_hotkey_set(), std::nullopt);
  enter_hotkey_capture(app);
  EXPECT_EQ(leave_hotkey_capture(), 1u);
  end_capture_mode();
}

TEST_F(HotkeyCapture, FocusLossEndsEveryCapture) {
  enter_hotkey_capture(app);
  enter_hotkey_capture(app);
  enter_hotkey_capture(app);
  ASSERT_TRUE(end_all_hotkey_captures(app));
  EXPECT_FALSE(capture_mode);
  EXPECT_EQ(installed_hotkey_set(), parse_hotkey_set(default_hotkeys()).value());
  EXPECT_EQ(leave_hotkey_capture(), 0u);
}

// Another program that holds a shortcut takes the keyboard, and the main window's focus with it,
// as its key goes down: the page never sees that key, and the capture ends while it is held.
TEST_F(HotkeyCapture, AFocusLossWhileAMainKeyIsHeldNamesTheShortcutAsInUse) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> held;
    bool capturing;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"a letter with Ctrl and Alt",
       {vk::kLeftControl, vk::kLeftMenu, 'K'},
       true,
       {"\"The keys pressed (Ctrl+Alt+K) are already in use by another program\""}},
      {"a letter with Alt and Shift, named as the shortcuts are",
       {vk::kLeftMenu, vk::kLeftShift, 'Z'},
       true,
       {"\"The keys pressed (Shift+Alt+Z) are already in use by another program\""}},
      {"Space with the logo key",
       {vk::kRightWin, 0x20},
       true,
       {"\"The keys pressed (Super+Space) are already in use by another program\""}},
      {"modifiers alone", {vk::kLeftControl, vk::kLeftMenu}, true, {}},
      {"no capture open", {vk::kLeftControl, vk::kLeftMenu, 'K'}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events->clear();
    for (const std::uint32_t key : c.held) keys->press({key});
    if (c.capturing) enter_hotkey_capture(app);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(end_all_hotkey_captures(app));
    testing::internal::GetCapturedStderr();
    std::vector<std::string> told;
    for (const auto& event : events->events()) {
      if (event.name == "velmora-ondrel://hotkey-error") told.push_back(event.payload);
    }
    EXPECT_EQ(told, c.told);
    EXPECT_FALSE(capture_mode);
    keys->release_all();
  }
}

TEST(HotkeysInForceText, NamesEachShortcutAsRegistered) {
  EXPECT_EQ(hotkeys_in_force_text(default_hotkeys()),
            "PTT=Ctrl+Win HandsFree=Ctrl+Win+Space PasteLast=Shift+Alt+Z Cancel=Escape (while "
            "recording)");
  EXPECT_EQ(hotkeys_in_force_text({"super + ctrl", "Alt+1", "ctrl+alt+k", "ESC"}),
            "PTT=Win+Ctrl HandsFree=Alt+1 PasteLast=Ctrl+Alt+K Cancel=Escape (while recording)");
  // A cancel that is not its Escape form acts at any time.
  EXPECT_EQ(hotkeys_in_force_text({"Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", " Escape"}),
            "PTT=Ctrl+Win HandsFree=Ctrl+Win+Space PasteLast=Shift+Alt+Z Cancel=Escape");
}

TEST_F(HotkeyCapture, ReportsHeldModifiersEvery25ms) {
  keys->press({vk::kRightWin, vk::kLeftShift, vk::kLeftControl});
  enter_hotkey_capture(app);
  ASSERT_TRUE(wait_for_reports(1));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(reports(), 1u);
  EXPECT_EQ(events->events().front().payload, R"(["Ctrl","Shift","Win"])");

  keys->release_all();
  keys->press({vk::kLeftMenu});
  clock->advance(25ms);
  ASSERT_TRUE(wait_for_reports(2));
  EXPECT_EQ(events->events().back().payload, R"(["Alt"])");
  keys->release_all();
  clock->advance(25ms);
  ASSERT_TRUE(wait_for_reports(3));
  EXPECT_EQ(events->events().back().payload, "[]");
}

}  // namespace
}  // namespace vo
