// Real pastes on an X server of the test's own with a window manager: the dictated text typed
// into a GTK text field with the clipboard's earlier text restored afterwards, modifiers the
// user still holds, and a paste into a terminal emulator, which takes Ctrl+Shift+V.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/xtest_input_injector.h"
#include "platform/system_clock.h"
#include "session/pipeline/delivery.h"
#include "session/pipeline/terminal_windows.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/private_desktop.h"
#include "support/temp_dir.h"
#include "support/text_field_window.h"

namespace vo {
namespace {

using test::eventually;

using namespace std::chrono_literals;
using test::ChildProcess;

class PasteDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_.server_running()) {
      if (test::ci_run()) FAIL() << "Xvfb could not be started";
      GTEST_SKIP() << "Xvfb could not be started (is the xvfb package installed?)";
    }
    for (const char* program : {"openbox", "xdotool", "xprop"}) {
      if (test::program_available(program)) continue;
      if (test::ci_run()) FAIL() << program << " is missing";
      GTEST_SKIP() << program << " is missing (scripts/packages.txt lists it)";
    }
    // Windows mapped before the window manager runs would not get the focus.
    ASSERT_TRUE(desktop_.running()) << "openbox did not start on " << desktop_.display();
    clipboard_ = std::make_shared<X11Clipboard>(desktop_.display());
    input_ = std::make_shared<XTestInputInjector>(desktop_.display());
    set_delivery_services({clipboard_, input_, std::make_shared<SystemClock>()});
  }
  void TearDown() override { set_delivery_services({}); }

  bool xdotool(std::vector<std::string> arguments) {
    std::vector<std::string> argv{"env", "DISPLAY=" + desktop_.display(), "xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto result = test::run_program(argv);
    return result && result->status == 0;
  }

  std::optional<test::TextFieldWindow> focused_field() {
    std::optional<test::TextFieldWindow> field;
    field.emplace(std::vector<std::string>{}, desktop_.display());
    if (!field->ready()) return std::nullopt;
    return field;
  }

  test::PrivateDesktop desktop_;
  std::shared_ptr<X11Clipboard> clipboard_;
  std::shared_ptr<XTestInputInjector> input_;
};

TEST_F(PasteDesktopTest, PastesIntoAGtkFieldAndRestoresTheEarlierClipboard) {
  auto field = focused_field();
  ASSERT_TRUE(field);
  // The earlier text belongs to another application, as when the user copied it there.
  ASSERT_TRUE(field->copy("copied earlier ✓"));
  ASSERT_TRUE(eventually([&] { return clipboard_->get_text() == "copied earlier ✓"; }));

  ASSERT_TRUE(paste_text("dictated into GTK ✓", /*restore=*/true));

  EXPECT_TRUE(eventually([&] { return field->text() == "dictated into GTK ✓"; }))
      << field->text().value_or("(no answer)");
  EXPECT_EQ(clipboard_->get_text(), "copied earlier ✓");
  EXPECT_EQ(field->paste(), "copied earlier ✓");
}

TEST_F(PasteDesktopTest, ModifiersStillHeldDoNotSpoilThePaste) {
  auto field = focused_field();
  ASSERT_TRUE(field);
  // Paste-last on Shift+Alt+Z fires while Shift and Alt are still down.
  ASSERT_TRUE(xdotool({"keydown", "shift", "alt"}));

  ASSERT_TRUE(paste_text("held modifiers", /*restore=*/false));

  EXPECT_TRUE(eventually([&] { return field->text() == "held modifiers"; }))
      << field->text().value_or("(no answer)");
  xdotool({"keyup", "shift", "alt"});
}

TEST_F(PasteDesktopTest, PastesIntoATerminal) {
  if (!test::program_available("st")) {
    if (test::ci_run()) FAIL() << "st is missing";
    GTEST_SKIP() << "st is missing (scripts/packages.txt lists stterm)";
  }
  test::TempDir folder;
  const auto landed = folder / "landed.txt";
  // The shell in the terminal writes the first line it reads to a file. On a loaded machine a
  // terminal now and then never gets its window mapped; another one is started then (bounded).
  std::optional<ChildProcess> terminal;
  bool focused = false;
  for (int start = 0; start < 3 && !focused; ++start) {
    terminal.reset();
    auto started =
        ChildProcess::start({"st", "-e", "sh", "-c",
                             "IFS= read -r line; printf %s \"$line\" > \"$0\"", landed.string()},
                            {"DISPLAY=" + desktop_.display()}, /*quiet=*/true);
    ASSERT_TRUE(started);
    terminal.emplace(std::move(*started));
    focused = eventually([&] { return is_terminal_window(input_->focused_window_class()); }, 15s);
  }
  ASSERT_TRUE(focused) << input_->focused_window_class().instance << " / "
                       << input_->focused_window_class().class_name;

  // A terminal that has just taken the focus may not read keys yet on a busy machine: the paste
  // is repeated (bounded) until the shell has its line; only the first line counts.
  bool arrived = false;
  for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
    ASSERT_TRUE(paste_text("landed in the terminal\n", /*restore=*/false));
    arrived = eventually([&] { return std::filesystem::exists(landed); }, 5s);
  }
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(eventually([&] {
    std::ifstream file(landed);
    std::stringstream text;
    text << file.rdbuf();
    return text.str() == "landed in the terminal";
  }));
}

}  // namespace
}  // namespace vo
