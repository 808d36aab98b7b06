// The AT-SPI tree against a real GTK window on the test desktop: the focused field and its
// text, the parents above it, the search below them, and a password field that is never read.

#include "platform/linux/accessibility/atspi_accessibility_tree.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/text_field_window.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::TextFieldWindow;

std::string unique_text(std::string_view words) {
  return std::string(words) + " " + std::to_string(::getpid());
}

// The focused element once it is the field of `window` showing `text` (another test's window
// may hold the focus for a moment: the field is focused again while waiting).
std::shared_ptr<AccessibleElement> wait_for_focused_field(
    AccessibilityTree& tree, TextFieldWindow& window,
    const std::function<bool(const AccessibleElement&)>& is_ours) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto focused = tree.focused_element(); focused && is_ours(*focused)) return focused;
    window.focus();
    std::this_thread::sleep_for(100ms);
  }
  return nullptr;
}

class AtspiTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_TEST_DESKTOP();
    tree_ = AtspiAccessibilityTree::connect();
    ASSERT_NE(tree_, nullptr) << "the test desktop has an accessibility bus";
  }

  std::shared_ptr<AtspiAccessibilityTree> tree_;
};

TEST_F(AtspiTreeTest, ReadsTheFocusedFieldAndWalksAroundIt) {
  TextFieldWindow window({"--title", unique_text("field window")});
  ASSERT_TRUE(window.ready());
  const std::string text = unique_text("héllo from the field ✓");
  ASSERT_TRUE(window.set_text(text));

  auto field = wait_for_focused_field(
      *tree_, window, [&](const AccessibleElement& element) { return element.value() == text; });
  ASSERT_NE(field, nullptr) << "the field never showed up as focused";
  EXPECT_TRUE(field->has_text());
  EXPECT_EQ(field->document_text(), text);
  // The field finds itself first.
  auto self = field->find_first_with_text();
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->value(), text);

  // Up to the window and beyond, then the search from the top finds the field again.
  std::shared_ptr<AccessibleElement> highest = field;
  int levels = 0;
  while (levels < 10) {
    auto parent = highest->parent();
    if (!parent) break;
    EXPECT_NE(parent->value(), text);
    highest = parent;
    ++levels;
  }
  EXPECT_GE(levels, 1);
  auto found = highest->find_first_with_text();
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->value() || found->document_text());
}

TEST_F(AtspiTreeTest, FollowsTheFieldAsItChanges) {
  TextFieldWindow window;
  ASSERT_TRUE(window.ready());
  const std::string first = unique_text("first version");
  ASSERT_TRUE(window.set_text(first));
  auto field = wait_for_focused_field(
      *tree_, window, [&](const AccessibleElement& element) { return element.value() == first; });
  ASSERT_NE(field, nullptr);
  const std::string second = unique_text("second version");
  ASSERT_TRUE(window.set_text(second));
  EXPECT_EQ(field->value(), second);
}

TEST_F(AtspiTreeTest, APasswordFieldIsNeverRead) {
  TextFieldWindow window({"--password"});
  ASSERT_TRUE(window.ready());
  const std::string secret = unique_text("secret password");
  ASSERT_TRUE(window.set_text(secret));
  ASSERT_EQ(window.text(), secret);

  // Our window is active with its only field focused; whatever is focused, no element read
  // through the tree gives the secret, and the searches pass over the field. GTK itself shows a
  // password as dots: ours must show nothing at all once the field has the focus, which a loaded
  // desktop may take a while to give it.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool seen_without_text = false;
  while (!seen_without_text && std::chrono::steady_clock::now() < deadline) {
    auto focused = tree_->focused_element();
    if (focused) {
      seen_without_text = !focused->has_text() && !focused->value() && !focused->document_text();
      EXPECT_NE(focused->value(), secret);
      EXPECT_NE(focused->document_text(), secret);
      for (auto element = focused; element; element = element->parent()) {
        auto found = element->find_first_with_text();
        if (found) {
          EXPECT_NE(found->value(), secret);
          EXPECT_NE(found->document_text(), secret);
        }
      }
    }
    if (seen_without_text) break;
    window.focus();
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(seen_without_text)
      << "the focused password field was never seen as a field without text";
}

TEST(AtspiTreeWithoutBus, IsOffWhenThereIsNoSessionBus) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent-vo-runtime", 1);
  EXPECT_EQ(AtspiAccessibilityTree::connect(), nullptr);
}

}  // namespace
}  // namespace vo
