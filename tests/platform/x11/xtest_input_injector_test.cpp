// Synthetic keys through XTEST on an X server of the test's own: the letter typed into a GTK
// field from the active layout and, when the layout has no "v", from a borrowed key code; held
// modifiers let go; the focused window's class; a run that is dropped releases its keys.

#include "platform/linux/x11/xtest_input_injector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/text_field_window.h"

// After gtest: Xlib's macros (None, Bool, Status) would clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace vo {
namespace {

using test::eventually;

using namespace std::chrono_literals;

class XTestInputInjectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_PRIVATE_X_SERVER(server_);
    display_ = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool key_down(KeySym keysym) {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    return (keys[code / 8] & (1 << (code % 8))) != 0;
  }

  test::PrivateXServer server_;
  Display* display_ = nullptr;
};

TEST_F(XTestInputInjectorTest, TypesTheLetterVIntoTheFocusedField) {
  test::TextFieldWindow field({"--ready-when-shown"}, server_.display());
  ASSERT_TRUE(field.ready());
  ASSERT_TRUE(field.focus());
  XTestInputInjector injector(server_.display());
  auto run = injector.open();
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE((*run)->click(InjectedKey::V));
  EXPECT_TRUE(eventually([&] { return field.text() == "v"; }))
      << field.text().value_or("(no answer)");
  EXPECT_EQ(injector.focused_window_class().instance, "vo_text_field_window");
}

TEST_F(XTestInputInjectorTest, BorrowsAKeyWhenTheLayoutHasNoV) {
  // Take "v" out of the keyboard mapping, as a layout without Latin letters would.
  const KeyCode v_key = XKeysymToKeycode(display_, XK_v);
  ASSERT_NE(v_key, 0);
  KeySym nothing[] = {NoSymbol};
  XChangeKeyboardMapping(display_, v_key, 1, nothing, 1);
  XSync(display_, False);
  ASSERT_EQ(XKeysymToKeycode(display_, XK_v), 0);

  test::TextFieldWindow field({"--ready-when-shown"}, server_.display());
  ASSERT_TRUE(field.ready());
  ASSERT_TRUE(field.focus());
  {
    XTestInputInjector injector(server_.display());
    auto run = injector.open();
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE((*run)->click(InjectedKey::V));
    EXPECT_TRUE(eventually([&] { return field.text() == "v"; }))
        << field.text().value_or("(no answer)");
  }
  // The borrowed key code is empty again once the injector is gone.
  XSync(display_, False);
  EXPECT_EQ(XKeysymToKeycode(display_, XK_v), 0);
}

TEST_F(XTestInputInjectorTest, ReleasesHeldModifiersAndWhatADroppedRunPressed) {
  XTestInputInjector injector(server_.display());
  auto holder = injector.open();
  ASSERT_TRUE(holder);
  // The "user" holds Shift; a run presses Ctrl and is dropped before releasing it.
  ASSERT_TRUE((*holder)->press(InjectedKey::Shift));
  {
    auto run = injector.open();
    ASSERT_TRUE(run);
    ASSERT_TRUE((*run)->press(InjectedKey::Control));
    XSync(display_, False);
    EXPECT_TRUE(eventually([&] { return key_down(XK_Control_L); }));
  }
  EXPECT_TRUE(eventually([&] { return !key_down(XK_Control_L); }));
  EXPECT_TRUE(key_down(XK_Shift_L));

  auto run = injector.open();
  ASSERT_TRUE(run);
  ASSERT_TRUE((*run)->release_held_modifiers());
  EXPECT_TRUE(eventually([&] { return !key_down(XK_Shift_L); }));
}

TEST(XTestInputInjectorWithoutDisplay, RunsFailWithTheReason) {
  XTestInputInjector injector(":98764");
  auto run = injector.open();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "cannot open the X display");
  EXPECT_EQ(injector.focused_window_class(), WindowClass{});
}

}  // namespace
}  // namespace vo
