// The hook's thread on a scripted keyboard source and the real recording control (scripted
// microphone, manual clock): opening the source at the first registration, the grabs that follow
// the dictation after each key, a failing source reported to the user with the next
// registration starting afresh, and the registration errors.

#include "session/keys/keyboard_hook.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "session/keys/armed_escape_grabs.h"
#include "session/keys/shortcuts.h"
#include "session/recording/recording_fixture.h"
#include "support/scripted_keyboard_source.h"

namespace vo {
namespace {

constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kEscape = 0x1B;
constexpr std::uint32_t kZ = 0x5A;

HotkeySet default_hotkeys() {
  auto set = parse_hotkey_set(Hotkeys{"Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", "Escape"});
  EXPECT_TRUE(set) << set.error();
  return set.value_or(HotkeySet{});
}

class KeyboardHookThread : public test::RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    install_keyboard_source(keyboard->factory());
  }
  void TearDown() override {
    stop_keyboard_hook();
    install_keyboard_source(nullptr);
    RecordingTest::TearDown();
  }

  // Types the event with the scripted keys as the state before it, then updates them.
  std::optional<KeyVerdict> type(std::uint32_t key, bool down) {
    auto verdict = keyboard->type(KeyEvent{key, down, false}, *keys);
    if (down) {
      keys->press({key});
    } else {
      keys->release({key});
    }
    return verdict;
  }

  std::vector<std::string> hotkey_errors() {
    std::vector<std::string> texts;
    for (const auto& event : events->events()) {
      if (event.name == "velmora-ondrel://hotkey-error") {
        texts.push_back(nlohmann::json::parse(event.payload).get<std::string>());
      }
    }
    return texts;
  }

  std::shared_ptr<test::ScriptedKeyboard> keyboard = std::make_shared<test::ScriptedKeyboard>();
  const KeyGrab paste_grab{.virtual_key = kZ, .alt = true, .shift = true};
};

TEST_F(KeyboardHookThread, TheGrabsFollowTheRecordingKeyByKey) {
  ASSERT_TRUE(spawn_keyboard_hook(app, default_hotkeys()));
  ASSERT_TRUE(keyboard->wait_until_running(true));
  EXPECT_EQ(keyboard->grabs(), (std::vector<KeyGrab>{paste_grab}));

  EXPECT_EQ(type(vk::kLeftControl, true), KeyVerdict::Pass);
  EXPECT_EQ(type(vk::kLeftWin, true), KeyVerdict::Pass);
  ASSERT_EQ(state->phase.get(), Phase::Recording);
  // Push-to-talk: the lock key with any modifiers, and the armed Escape, also with the chord's
  // keys held.
  EXPECT_EQ(keyboard->grabs(),
            test::with_armed_escapes({{.virtual_key = kSpace, .any_modifiers = true}, paste_grab}));

  EXPECT_EQ(type(kSpace, true), KeyVerdict::Swallow);
  EXPECT_EQ(state->record_source.get(), RecordSource::HandsFree);
  EXPECT_EQ(
      keyboard->grabs(),
      test::with_armed_escapes({{.virtual_key = kSpace, .ctrl = true, .win = true}, paste_grab}));
  // A second registration only replaces the set.
  ASSERT_TRUE(spawn_keyboard_hook(app, default_hotkeys()));
  EXPECT_EQ(keyboard->opened(), 1);
}

TEST_F(KeyboardHookThread, AFailingSourceIsReportedAndTheNextRegistrationStartsAgain) {
  ASSERT_TRUE(spawn_keyboard_hook(app, default_hotkeys()));
  ASSERT_TRUE(keyboard->wait_until_running(true));

  testing::internal::CaptureStderr();
  keyboard->fail_running("the connection to the X display was lost");
  ASSERT_TRUE(keyboard->wait_until_running(false));
  // The thread reports before it lets the next registration start one.
  Status again = fail("not tried");
  for (int attempt = 0; attempt < 500 && keyboard->opened() < 2; ++attempt) {
    again = spawn_keyboard_hook(app, default_hotkeys());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors,
            "Velmora Ondrel: keyboard hook failed: the connection to the X display was lost\n");
  EXPECT_EQ(hotkey_errors(),
            (std::vector<std::string>{
                "Couldn't start keyboard shortcuts. Try restarting Velmora Ondrel."}));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(keyboard->opened(), 2);
  EXPECT_TRUE(keyboard->wait_until_running(true));
}

TEST_F(KeyboardHookThread, ASourceThatCannotOpenFailsTheRegistration) {
  keyboard->open_error = "cannot open the X display";
  const Status registered = spawn_keyboard_hook(app, default_hotkeys());
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "Could not start keyboard hook: cannot open the X display");
  // The set is installed all the same, and the next registration tries again.
  EXPECT_EQ(installed_hotkey_set(), default_hotkeys());
  keyboard->open_error.reset();
  EXPECT_TRUE(spawn_keyboard_hook(app, default_hotkeys()));
  EXPECT_EQ(keyboard->opened(), 2);
}

TEST_F(KeyboardHookThread, WithNoSourceInstalledTheRegistrationSaysSo) {
  install_keyboard_source(nullptr);
  const Status registered = spawn_keyboard_hook(app, default_hotkeys());
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "Could not start keyboard hook: no keyboard source is installed");
}

}  // namespace
}  // namespace vo

namespace vo {
namespace {

// Another program holds some of the shortcuts' keys (as launchers and window managers hold
// theirs): the registration installs the set all the same and tells the windows of each, once.
class HeldElsewhere : public KeyboardHookThread {
 protected:
  Status register_with(Hotkeys hotkeys) {
    state->config.with([&](AppConfig& config) { config.hotkeys = std::move(hotkeys); });
    return register_hotkeys(app);
  }

  const Hotkeys held_paste{"Ctrl+Win", "Ctrl+Win+Space", "ctrl+alt+k", "Escape"};
  const KeyGrab ctrl_alt_k{.virtual_key = 0x4B, .ctrl = true, .alt = true};
  const std::string paste_in_use = "Paste last (Ctrl+Alt+K) is already in use by another program";
};

TEST_F(HeldElsewhere, EachShortcutAnotherProgramHoldsIsToldOnceForTheSetInForce) {
  keyboard->hold_elsewhere({ctrl_alt_k});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(register_with(held_paste));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hotkey_errors(), std::vector<std::string>{paste_in_use});
  EXPECT_NE(errors.find("Velmora Ondrel hotkey registration warning: " + paste_in_use),
            std::string::npos)
      << errors;
  // Installed all the same, with the grabs of the idle state in place again after the look.
  EXPECT_EQ(installed_hotkey_set(), parse_hotkey_set(held_paste).value());
  EXPECT_EQ(keyboard->grabs(), std::vector<KeyGrab>{ctrl_alt_k});

  // The same set again (a focus change, a capture's end): nothing new to tell.
  ASSERT_TRUE(register_with(held_paste));
  EXPECT_EQ(hotkey_errors().size(), 1u);
  // Another set that still holds it: told again.
  ASSERT_TRUE(register_with({"Ctrl+Alt", "Ctrl+Win+Space", "ctrl+alt+k", "Escape"}));
  EXPECT_EQ(hotkey_errors().size(), 2u);
  // Free at one registration, held again at the next: told again.
  keyboard->hold_elsewhere({});
  ASSERT_TRUE(register_with(held_paste));
  keyboard->hold_elsewhere({ctrl_alt_k});
  ASSERT_TRUE(register_with(held_paste));
  EXPECT_EQ(hotkey_errors(), (std::vector<std::string>{paste_in_use, paste_in_use, paste_in_use}));
}

TEST_F(HeldElsewhere, ShortcutsTakenOnlyWhileRecordingAreLookedAtWhenRegistered) {
  // The hands-free chord and the Escape cancel are grabbed only during a recording; the
  // push-to-talk chord and a cancel of another form never are.
  keyboard->hold_elsewhere(
      {{.virtual_key = kSpace, .ctrl = true, .win = true}, {.virtual_key = kEscape}, paste_grab});
  ASSERT_TRUE(register_with({"Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", "Escape"}));
  EXPECT_EQ(hotkey_errors(),
            (std::vector<std::string>{
                "Hands-free (Ctrl+Super+Space) is already in use by another program",
                "Paste last (Shift+Alt+Z) is already in use by another program",
                "Cancel (Escape) is already in use by another program"}));
  EXPECT_EQ(keyboard->grabs(), std::vector<KeyGrab>{paste_grab});
  keyboard->hold_elsewhere({{.virtual_key = kEscape}});
  ASSERT_TRUE(register_with({"Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", " Escape"}));
  EXPECT_EQ(hotkey_errors().size(), 3u) << "a cancel that is never swallowed is never grabbed";
}

// The Settings page asks again and again while it is shown: each look tells what holds now,
// the shortcuts grabbed only while recording among them.
TEST_F(HeldElsewhere, EachLookTellsWhatAnotherProgramHoldsNow) {
  const KeyGrab hands_free{.virtual_key = kSpace, .ctrl = true, .win = true};
  const KeyGrab escape{.virtual_key = kEscape};
  struct Step {
    const char* name;
    std::vector<KeyGrab> held;
    std::vector<std::string> told;
  };
  const Step steps[] = {
      {"nothing held", {}, {}},
      {"taken while the program runs",
       {ctrl_alt_k, escape},
       {paste_in_use, "Cancel (Escape) is already in use by another program"}},
      {"the cancel let go, the hands-free stop taken",
       {ctrl_alt_k, hands_free},
       {"Hands-free (Ctrl+Super+Space) is already in use by another program", paste_in_use}},
      {"all let go", {}, {}},
  };
  ASSERT_TRUE(register_with(held_paste));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    keyboard->hold_elsewhere(step.held);
    EXPECT_EQ(shortcuts_held_elsewhere(app), step.told);
  }
  // Only the registration tells the windows; a look only answers.
  EXPECT_EQ(hotkey_errors(), std::vector<std::string>{});
}

// A look (and the registration's, which a focus change brings during a take) asks the source and
// sets no grab: the keys the hook takes in the take's state stay in place throughout.
TEST_F(HeldElsewhere, ALookDuringATakeLeavesItsGrabsAsTheyAre) {
  keyboard->hold_elsewhere({ctrl_alt_k});
  ASSERT_TRUE(register_with(held_paste));
  ASSERT_TRUE(keyboard->wait_until_running(true));
  EXPECT_EQ(type(vk::kLeftControl, true), KeyVerdict::Pass);
  EXPECT_EQ(type(vk::kLeftWin, true), KeyVerdict::Pass);
  ASSERT_EQ(state->phase.get(), Phase::Recording);
  const std::vector<KeyGrab> take_grabs = keyboard->grabs();
  const std::size_t set_before = keyboard->grab_history().size();
  const int looks_before = keyboard->looks();

  EXPECT_EQ(shortcuts_held_elsewhere(app), std::vector<std::string>{paste_in_use});
  ASSERT_TRUE(register_with(held_paste));
  EXPECT_EQ(keyboard->looks(), looks_before + 2);
  const auto history = keyboard->grab_history();
  for (std::size_t i = set_before; i < history.size(); ++i) EXPECT_EQ(history[i], take_grabs);
  EXPECT_EQ(state->phase.get(), Phase::Recording);
}

// A shortcut capture takes no keys, and a look could: while one is open the last answer stands.
TEST_F(HeldElsewhere, WhileACaptureIsOpenTheLastLookStands) {
  ASSERT_TRUE(register_with(held_paste));
  keyboard->hold_elsewhere({ctrl_alt_k});
  EXPECT_EQ(shortcuts_held_elsewhere(app), std::vector<std::string>{paste_in_use});
  const int looks_before = keyboard->looks();
  enter_hotkey_capture(app);
  keyboard->hold_elsewhere({});
  EXPECT_EQ(shortcuts_held_elsewhere(app), std::vector<std::string>{paste_in_use});
  EXPECT_EQ(keyboard->looks(), looks_before);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(end_hotkey_capture(app));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(shortcuts_held_elsewhere(app), std::vector<std::string>{});
}

}  // namespace
}  // namespace vo
