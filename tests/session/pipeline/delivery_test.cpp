// Delivery by paste and clipboard on doubles: the clipboard, the synthetic keys and virtual
// time, so the waits and the order of key events can be read back exactly.

#include "session/pipeline/delivery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "session/pipeline/terminal_windows.h"
#include "support/recording_input_injector.h"
#include "support/scripted_clipboard.h"
#include "support/virtual_clock.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kDictated[] = "dictated text ✓";

class DeliveryTest : public ::testing::Test {
 protected:
  DeliveryTest() {
    set_delivery_services({clipboard_, input_, clock_});
    // The focused application fetches the text as soon as it reads Ctrl+V.
    input_->on_v_click([this] { pasted_ = clipboard_->fetch_as_target(); });
  }
  ~DeliveryTest() override { set_delivery_services({}); }

  std::vector<std::chrono::milliseconds> waits() const {
    std::vector<std::chrono::milliseconds> out;
    for (auto sleep : clock_->sleeps()) {
      out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(sleep));
    }
    return out;
  }

  std::shared_ptr<test::ScriptedClipboard> clipboard_ = std::make_shared<test::ScriptedClipboard>();
  std::shared_ptr<test::RecordingInputInjector> input_ =
      std::make_shared<test::RecordingInputInjector>();
  std::shared_ptr<test::VirtualClock> clock_ = std::make_shared<test::VirtualClock>();
  std::optional<std::string> pasted_;
};

const std::vector<std::string> kPlainKeystroke = {"open", "press Control", "click V",
                                                  "release Control", "drop"};

TEST_F(DeliveryTest, AnEmptyTextTouchesNothing) {
  clipboard_->hold("earlier");
  EXPECT_TRUE(paste_text("", /*restore=*/true));
  EXPECT_THAT(input_->events(), IsEmpty());
  EXPECT_THAT(waits(), IsEmpty());
  EXPECT_EQ(clipboard_->get_text(), "earlier");
}

// The clipboard after a successful paste, by what it held before and the restore choice.
struct RestoreRow {
  const char* name;
  std::optional<std::string> before;  // none: empty clipboard
  bool non_text = false;              // the clipboard holds an image: reads fail
  bool restore = true;
  std::string after;
  std::vector<std::chrono::milliseconds> waits;
};

void PrintTo(const RestoreRow& row, std::ostream* out) {
  *out << row.name;
}

class PasteRestoreTest : public DeliveryTest, public ::testing::WithParamInterface<RestoreRow> {};

TEST_P(PasteRestoreTest, PastesAndLeavesTheClipboardAsExpected) {
  const RestoreRow& row = GetParam();
  clipboard_->hold(row.before);
  if (row.non_text) clipboard_->fail_reads("the clipboard holds no text");

  ASSERT_TRUE(paste_text(kDictated, row.restore));

  EXPECT_EQ(pasted_, kDictated);
  EXPECT_THAT(input_->events(), ElementsAreArray(kPlainKeystroke));
  clipboard_->fail_reads(std::nullopt);
  EXPECT_EQ(clipboard_->get_text(), row.after);
  EXPECT_THAT(waits(), ElementsAreArray(row.waits));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PasteRestoreTest,
    ::testing::Values(
        RestoreRow{
            "earlier_text_comes_back", "earlier ✓", false, true, "earlier ✓", {50ms, 50ms, 80ms}},
        RestoreRow{"empty_clipboard_keeps_the_dictation",
                   std::nullopt,
                   false,
                   true,
                   kDictated,
                   {50ms, 50ms}},
        RestoreRow{
            "image_on_the_clipboard_keeps_the_dictation", "", true, true, kDictated, {50ms, 50ms}},
        RestoreRow{
            "restore_off_keeps_the_dictation", "earlier", false, false, kDictated, {50ms, 50ms}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeliveryTest, RestoreWaitsForTheTargetToFetchTheText) {
  // The target asks for the text only after the fixed waits are over (a busy application): the
  // restore must come after its fetch.
  input_->on_v_click({});
  clipboard_->hold("earlier");
  std::thread target([this] {
    if (clipboard_->wait_for_a_waiter(10s)) pasted_ = clipboard_->fetch_as_target();
  });
  ASSERT_TRUE(paste_text(kDictated, true));
  target.join();
  EXPECT_EQ(pasted_, kDictated);
  EXPECT_EQ(clipboard_->get_text(), "earlier");
}

TEST_F(DeliveryTest, RestoreComesAfterABoundedWaitWhenNobodyFetches) {
  input_->on_v_click({});
  clipboard_->hold("earlier");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(paste_text(kDictated, true));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(clipboard_->get_text(), "earlier");
}

TEST_F(DeliveryTest, InjectionRefusedThreeTimesLeavesTheTextOnTheClipboard) {
  clipboard_->hold("earlier");
  for (int i = 0; i < 3; ++i) input_->refuse("open", "XTEST refused");

  auto pasted = paste_text(kDictated, true);

  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(),
            "Paste blocked (Input init: XTEST refused). Text is on the clipboard — press "
            "Ctrl+V. If the target app is running as Administrator, Velmora Ondrel usually "
            "cannot inject keys.");
  EXPECT_THAT(waits(), ElementsAre(50ms, 70ms, 120ms, 170ms));
  EXPECT_EQ(clipboard_->get_text(), kDictated);
  EXPECT_EQ(input_->keystrokes(), 0);
}

TEST_F(DeliveryTest, AFailedAttemptReleasesCtrlAndTheNextOneSucceeds) {
  clipboard_->hold("earlier");
  input_->refuse("click V", "key refused");

  ASSERT_TRUE(paste_text(kDictated, true));

  EXPECT_THAT(input_->events(),
              ElementsAre("open", "press Control", "click V refused", "release Control (drop)",
                          "drop", "open", "press Control", "click V", "release Control", "drop"));
  EXPECT_THAT(waits(), ElementsAre(50ms, 70ms, 90ms, 80ms));
  EXPECT_EQ(clipboard_->get_text(), "earlier");
}

TEST_F(DeliveryTest, TheLastStepErrorIsReported) {
  for (int i = 0; i < 3; ++i) input_->refuse("release Control", "gone");
  auto pasted = paste_text(kDictated, false);
  ASSERT_FALSE(pasted);
  EXPECT_THAT(pasted.error(), HasSubstr("Paste blocked (Ctrl release: gone)."));
}

TEST_F(DeliveryTest, HeldModifiersAreReleasedBeforeCtrlV) {
  input_->hold_modifiers({"Shift", "Alt"});
  ASSERT_TRUE(paste_text(kDictated, false));
  EXPECT_THAT(input_->events(), ElementsAre("open", "release Shift", "release Alt", "press Control",
                                            "click V", "release Control", "drop"));
}

TEST_F(DeliveryTest, TerminalsGetCtrlShiftV) {
  input_->focus_window({"st-256color", "St"});
  ASSERT_TRUE(paste_text(kDictated, false));
  EXPECT_THAT(input_->events(), ElementsAre("open", "press Control", "press Shift", "click V",
                                            "release Shift", "release Control", "drop"));
}

TEST_F(DeliveryTest, AClipboardThatCannotBeSetStopsThePaste) {
  clipboard_->fail_writes("another application kept the clipboard");
  auto pasted = paste_text(kDictated, true);
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), "Clipboard set failed: another application kept the clipboard");
  EXPECT_THAT(input_->events(), IsEmpty());

  auto set = set_clipboard_text("x");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Clipboard set failed: another application kept the clipboard");
}

TEST_F(DeliveryTest, SetAndGetClipboardText) {
  ASSERT_TRUE(set_clipboard_text(""));
  EXPECT_EQ(get_clipboard_text(), "");
  ASSERT_TRUE(set_clipboard_text("copied ✓"));
  EXPECT_EQ(get_clipboard_text(), "copied ✓");
  clipboard_->hold(std::nullopt);
  auto read = get_clipboard_text();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Clipboard read failed: the clipboard is empty");
}

TEST(DeliveryWithoutServices, FailsWithAMessage) {
  set_delivery_services({});
  auto pasted = paste_text("text", true);
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), "Clipboard set failed: no clipboard is available");
  EXPECT_FALSE(get_clipboard_text());
}

TEST(TerminalWindows, KnownByEitherPartOfTheirClassInAnyCase) {
  struct Row {
    WindowClass window;
    bool terminal;
  };
  const Row rows[] = {
      {{"xterm", "XTerm"}, true},
      {{"st-256color", "St"}, true},
      {{"gnome-terminal-server", "Gnome-terminal"}, true},
      {{"konsole", "konsole"}, true},
      {{"Alacritty", "Alacritty"}, true},
      {{"kitty", "kitty"}, true},
      {{"", "org.wezfurlong.wezterm"}, true},
      {{"gedit", "Gedit"}, false},
      {{"vo_text_field_window", "Vo_text_field_window"}, false},
      {{"code", "Code"}, false},
      {{"", ""}, false},
      {{"xterminal", "stx"}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_terminal_window(row.window), row.terminal)
        << row.window.instance << " / " << row.window.class_name;
  }
  for (std::string_view name : terminal_window_classes()) {
    EXPECT_TRUE(is_terminal_window({std::string(name), ""})) << name;
  }
}

}  // namespace
}  // namespace vo
