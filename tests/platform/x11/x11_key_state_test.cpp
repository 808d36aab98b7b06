// X11 key names as virtual-key codes, and the key state asked of an X server of the test's own
// while keys are held through XTest.

#include "platform/linux/x11/x11_key_state.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/linux/x11/x11_key_codes.h"
#include "support/private_x_server.h"
#include "support/x_key_window.h"

namespace vo {
namespace {

TEST(VirtualKeyOfKeysym, NamesTheKeysOfTheShortcutsAndTheModifiers) {
  struct Case {
    unsigned long keysym;
    std::uint32_t code;
  };
  // Several keysyms share one code: XK_a and XK_A both give 0x41, and XK_KP_Enter gives the 0x0D
  // of XK_Return. The keypad digit stays apart, 0x60 for XK_KP_0 against 0x30 for XK_0. The rows
  // ending in 0 are keysyms that have no code.
  const Case cases[] = {
      {XK_a, 0x41},
      {XK_A, 0x41},
      {XK_z, 0x5A},
      {XK_0, 0x30},
      {XK_9, 0x39},
      {XK_space, 0x20},
      {XK_Escape, 0x1B},
      {XK_Return, 0x0D},
      {XK_KP_Enter, 0x0D},
      {XK_Tab, 0x09},
      {XK_ISO_Left_Tab, 0x09},
      {XK_BackSpace, 0x08},
      {XK_Delete, 0x2E},
      {XK_Left, 0x25},
      {XK_Up, 0x26},
      {XK_Right, 0x27},
      {XK_Down, 0x28},
      {XK_KP_Left, 0x25},
      {XK_F1, 0x70},
      {XK_F9, 0x78},
      {XK_F24, 0x87},
      {XK_KP_0, 0x60},
      {XK_Control_L, 0xA2},
      {XK_Control_R, 0xA3},
      {XK_Shift_L, 0xA0},
      {XK_Shift_R, 0xA1},
      {XK_Alt_L, 0xA4},
      {XK_Alt_R, 0xA5},
      {XK_Meta_L, 0xA4},
      {XK_ISO_Level3_Shift, 0xA5},
      {XK_Super_L, 0x5B},
      {XK_Super_R, 0x5C},
      {XK_semicolon, 0xBA},
      {XK_eacute, 0},
      {XK_Hyper_L, 0},
      {0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(virtual_key_of_keysym(c.keysym), c.code) << "keysym 0x" << std::hex << c.keysym;
  }
}

class X11KeyStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_PRIVATE_X_SERVER(server_);
    window_.emplace(server_.display());
    ASSERT_TRUE(window_->ready());
    auto opened = X11KeyState::open(server_.display());
    ASSERT_TRUE(opened) << opened.error();
    keys_ = std::move(*opened);
  }

  // Declared first so that it is destroyed last, after the window and the key state that were
  // opened on its display.
  test::PrivateXServer server_;
  std::optional<test::KeyWindow> window_;
  std::unique_ptr<X11KeyState> keys_;
};

TEST_F(X11KeyStateTest, TellsTheKeysDownNowWithTheGenericModifierCodes) {
  EXPECT_FALSE(keys_->is_down(vk::kControl));
  window_->press(XK_Control_R);
  window_->press(XK_Super_L);
  window_->press(XK_a);
  // Only the right Control is held, yet the generic code is down too: it answers for either side,
  // while the left and right codes tell them apart.
  EXPECT_TRUE(keys_->is_down(vk::kControl));
  EXPECT_TRUE(keys_->is_down(vk::kRightControl));
  EXPECT_FALSE(keys_->is_down(vk::kLeftControl));
  EXPECT_TRUE(keys_->is_down(vk::kLeftWin));
  EXPECT_FALSE(keys_->is_down(vk::kRightWin));
  EXPECT_TRUE(keys_->is_down(0x41));
  EXPECT_FALSE(keys_->is_down(vk::kShift));
  // 0 is what a keysym without a code maps to, so it must not count as down even while other keys
  // are held.
  EXPECT_FALSE(keys_->is_down(0));

  window_->release(XK_a);
  window_->release(XK_Super_L);
  window_->release(XK_Control_R);
  EXPECT_FALSE(keys_->is_down(vk::kControl));
  EXPECT_FALSE(keys_->is_down(vk::kLeftWin));
  EXPECT_FALSE(keys_->is_down(0x41));
}

TEST_F(X11KeyStateTest, FollowsAKeyboardMappingChange) {
  // The key that typed "q" now types Shift.
  const std::optional<unsigned> keycode = window_->remap(XK_q, XK_Shift_L);
  ASSERT_TRUE(keycode);
  // Pressed by keycode, since the key no longer carries the keysym it had. The key state was
  // opened in SetUp, before the remap, so a mapping read only once at opening would still answer
  // 0x51 here.
  window_->press_keycode(*keycode);
  EXPECT_TRUE(keys_->is_down(vk::kShift));
  EXPECT_FALSE(keys_->is_down(0x51));
  window_->release_keycode(*keycode);
  EXPECT_FALSE(keys_->is_down(vk::kShift));
}

// Needs no server of its own: a display that cannot be opened comes back as an error value with
// its reason.
TEST(X11KeyState, OpenFailsWithoutADisplay) {
  auto opened = X11KeyState::open(":4095");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot open the X display");
}

}  // namespace
}  // namespace vo
