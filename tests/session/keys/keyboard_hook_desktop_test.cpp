// The whole keyboard hook on an X server of the test's own: the X11 source, the decisions and
// the real recording control (on a scripted microphone and a manual clock), with a GTK window
// that has the focus and keys typed through XTest by xdotool. Checks what the user sees: the
// chord starts a recording, Space locks it into hands-free without reaching the window, Escape
// reaches the window only while no cancel is armed and cancels a take whose chord is held, and a
// key another program holds does not stop the hook.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11/x11_key_state.h"
#include "platform/linux/x11/x11_keyboard_source.h"
#include "session/keys/keyboard_hook.h"
#include "session/keys/shortcuts.h"
#include "session/recording/recording_fixture.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/text_field_window.h"
#include "support/x_key_window.h"

namespace vo {
namespace {

using test::eventually;

using namespace std::chrono_literals;

// Waits (real time, bounded) until the condition holds.
bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class KeyboardHookOnTheDesktop : public test::RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    VO_REQUIRE_PRIVATE_X_SERVER(server_);
    if (!test::program_available("xdotool")) {
      if (test::ci_run()) FAIL() << "xdotool is missing";
      GTEST_SKIP() << "xdotool is missing (scripts/packages.txt lists it)";
    }
    window_.emplace(std::vector<std::string>{"--ready-when-shown"}, server_.display());
    ASSERT_TRUE(window_->ready());
    ASSERT_TRUE(focus_window());

    const std::string display = server_.display();
    install_keyboard_source([display]() -> Result<std::unique_ptr<KeyboardSource>> {
      auto opened = X11KeyboardSource::open(display);
      if (!opened) return fail(opened.error());
      return std::unique_ptr<KeyboardSource>(std::move(*opened));
    });
    auto key_state = X11KeyState::open(display);
    ASSERT_TRUE(key_state) << key_state.error();
    install_key_state(std::move(*key_state));
  }

  void TearDown() override {
    stop_keyboard_hook();
    install_keyboard_source(nullptr);
    RecordingTest::TearDown();
  }

  bool xdotool(std::vector<std::string> arguments) {
    std::vector<std::string> argv{"env", "DISPLAY=" + server_.display(), "xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = test::run_program(argv);
    return result && result->status == 0;
  }

  // No window manager moves the focus here: ask for it until a typed key arrives.
  bool focus_window() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      window_->focus();
      xdotool({"key", "x"});
      if (eventually([&] { return window_->text() == "x"; }, 200ms)) {
        window_->set_text("");
        window_->key_presses();
        return true;
      }
    }
    return false;
  }

  // Taps `marker` and returns the keys the window received before it: the server keeps the
  // order of key events, so whatever was going to arrive has arrived by then.
  std::vector<std::string> keys_before_marker(const std::string& marker = "y") {
    xdotool({"key", marker});
    std::vector<std::string> received;
    eventually([&] {
      auto presses = window_->key_presses();
      if (presses) received.insert(received.end(), presses->begin(), presses->end());
      return std::find(received.begin(), received.end(), marker) != received.end();
    });
    const auto found = std::find(received.begin(), received.end(), marker);
    EXPECT_NE(found, received.end()) << "the marker key did not reach the window";
    received.erase(found, received.end());
    return received;
  }

  Phase phase() { return state->phase.get(); }
  std::optional<RecordSource> source() { return state->record_source.get(); }

  // The hook's source starts on its own thread: press the chord until a recording starts (its
  // cancel is armed once the start is under way, the hook's grabs in place before it).
  bool start_push_to_talk() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      xdotool({"keydown", "ctrl", "super"});
      if (eventually([&] { return phase() == Phase::Recording && app.flags().cancel_armed; },
                     500ms)) {
        return true;
      }
      xdotool({"keyup", "super", "ctrl"});
      // Past the press debounce.
      clock->advance(300ms);
    }
    return false;
  }

  // The hook sees keys once Ctrl shows in the flags it keeps.
  bool wait_until_hook_observes() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      xdotool({"keydown", "ctrl"});
      const bool seen = eventually([&] { return app.flags().ctrl_down.load(); }, 500ms);
      xdotool({"keyup", "ctrl"});
      if (seen && eventually([&] { return !app.flags().ctrl_down.load(); })) return true;
    }
    return false;
  }

  test::PrivateXServer server_;
  std::optional<test::TextFieldWindow> window_;
};

HotkeySet default_hotkeys() {
  auto set = parse_hotkey_set(Hotkeys{"Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", "Escape"});
  EXPECT_TRUE(set) << set.error();
  return set.value_or(HotkeySet{});
}

TEST_F(KeyboardHookOnTheDesktop, TheChordStartsARecordingAndSpaceLocksItWithoutReachingTheWindow) {
  ASSERT_TRUE(spawn_keyboard_hook(app, default_hotkeys()));
  ASSERT_TRUE(start_push_to_talk());
  EXPECT_EQ(source(), RecordSource::PushToTalk);

  xdotool({"key", "space"});
  ASSERT_TRUE(eventually([&] { return source() == RecordSource::HandsFree; }));
  // Let go of the chord: a hands-free recording goes on.
  clock->advance(600ms);
  xdotool({"keyup", "super", "ctrl"});
  std::vector<std::string> received = keys_before_marker();
  EXPECT_TRUE(contains(received, "Super_L")) << "the chord's own keys pass on";
  EXPECT_FALSE(contains(received, "space"));
  EXPECT_EQ(phase(), Phase::Recording);

  // The hands-free chord stops it; its Space does not reach the window either.
  clock->advance(600ms);
  xdotool({"keydown", "ctrl", "super"});
  xdotool({"key", "space"});
  xdotool({"keyup", "super", "ctrl"});
  ASSERT_TRUE(calls.wait_for_takes(1));
  EXPECT_EQ(calls.takes().front().source, RecordSource::HandsFree);
  received = keys_before_marker();
  EXPECT_TRUE(contains(received, "Super_L"));
  EXPECT_FALSE(contains(received, "space"));
}

TEST_F(KeyboardHookOnTheDesktop, EscapeReachesTheWindowOnlyWhileNoCancelIsArmed) {
  ASSERT_TRUE(spawn_keyboard_hook(app, default_hotkeys()));
  ASSERT_TRUE(wait_until_hook_observes());
  keys_before_marker();

  xdotool({"key", "Escape"});
  EXPECT_EQ(keys_before_marker(), (std::vector<std::string>{"Escape"}));

  // A hands-free recording from the tray arms the cancel; the tray tells the hook.
  ASSERT_TRUE(start_dictation(app, RecordSource::HandsFree, false));
  refresh_keyboard_grabs();
  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return phase() == Phase::Idle; }));
  EXPECT_FALSE(contains(keys_before_marker(), "Escape"));

  // The cancel disarmed it: Escape is the window's again.
  clock->advance(300ms);
  xdotool({"key", "Escape"});
  EXPECT_EQ(keys_before_marker(), (std::vector<std::string>{"Escape"}));
}

// Letting go of the chord would end the take, so Escape cancels while the chord is held: it is
// swallowed with the chord's keys down, and the release that follows hands nothing over.
TEST_F(KeyboardHookOnTheDesktop, EscapeWithThePushToTalkChordHeldCancelsAndTheReleaseEndsNothing) {
  ASSERT_TRUE(spawn_keyboard_hook(app, default_hotkeys()));
  ASSERT_TRUE(start_push_to_talk());
  clock->advance(600ms);  // past the minimum hold: a release would now end the take
  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return phase() == Phase::Idle; }));
  xdotool({"keyup", "super", "ctrl"});
  const std::vector<std::string> received = keys_before_marker();
  EXPECT_TRUE(contains(received, "Super_L")) << "the chord's own keys pass on";
  EXPECT_FALSE(contains(received, "Escape"));
  EXPECT_EQ(phase(), Phase::Idle);
  EXPECT_TRUE(calls.takes().empty()) << "the cancelled take was handed to processing";
}

TEST_F(KeyboardHookOnTheDesktop, AKeyAnotherProgramHoldsDoesNotStopTheHook) {
  test::KeyWindow other_program(server_.display(), /*shown=*/false);
  ASSERT_TRUE(other_program.ready());
  ASSERT_TRUE(other_program.grab_key_as_other_program(XK_Escape, 0));

  testing::internal::CaptureStderr();
  const Status registered = spawn_keyboard_hook(app, default_hotkeys());
  ASSERT_TRUE(wait_until_hook_observes());
  ASSERT_TRUE(start_dictation(app, RecordSource::HandsFree, false));
  refresh_keyboard_grabs();
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_NE(errors.find("another program holds the key Escape, so it cannot be swallowed"),
            std::string::npos)
      << errors;

  // The hook still sees Escape and cancels; the other program gets the key.
  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return phase() == Phase::Idle; }));
  EXPECT_FALSE(contains(keys_before_marker(), "Escape"));
  // And push-to-talk works.
  clock->advance(300ms);
  EXPECT_TRUE(start_push_to_talk());
  xdotool({"keyup", "super", "ctrl"});
}

}  // namespace
}  // namespace vo
