// The X11 clipboard against other X clients (xclip, and a second connection of our own) on an X
// server of the test's own: serving and reading UTF-8, Latin-1 and large incremental texts,
// giving up the clipboard to another owner, and the failures a caller sees.

#include "platform/linux/x11/x11_clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/text_field_window.h"

// Xlib last: its macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::eventually;
using test::run_program;

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_PRIVATE_X_SERVER(server_);
    if (!test::program_available("xclip")) {
      if (test::ci_run()) FAIL() << "xclip is missing";
      GTEST_SKIP() << "xclip is missing (scripts/packages.txt lists it)";
    }
  }

  // What xclip reads from the clipboard as `target`.
  std::optional<std::string> xclip_read(const std::string& target = "UTF8_STRING") {
    auto result = run_program(
        {"xclip", "-display", server_.display(), "-selection", "clipboard", "-o", "-t", target});
    if (!result || result->status != 0) return std::nullopt;
    return result->output;
  }

  // The window that owns the clipboard now, or None; none when the display cannot be opened.
  std::optional<Window> clipboard_owner() {
    Display* display = XOpenDisplay(server_.display().c_str());
    if (display == nullptr) return std::nullopt;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    XCloseDisplay(display);
    return owner;
  }

  // xclip owning the clipboard with `text` until it is stopped or loses the clipboard. Returns
  // once xclip owns it: once the clipboard's owner is a window other than the one that owned it
  // before xclip started. (Asking for the clipboard's formats would not do: an earlier owner of
  // ours offers the same ones, and xclip takes the clipboard only once it has read all its text.)
  std::optional<ChildProcess> xclip_own(const std::string& text) {
    const std::optional<Window> before = clipboard_owner();
    if (!before) return std::nullopt;
    auto owner = ChildProcess::start(
        {"xclip", "-display", server_.display(), "-selection", "clipboard", "-i", "-quiet"}, {},
        /*quiet=*/true);
    if (!owner) return std::nullopt;
    owner->write(text);
    owner->close_input();
    const bool owns = eventually(
        [&] {
          const std::optional<Window> now = clipboard_owner();
          return now && *now != None && *now != *before;
        },
        20s, 20ms);
    if (!owns) return std::nullopt;
    return owner;
  }

  test::PrivateXServer server_;
};

std::string large_text(std::size_t bytes) {
  std::string text;
  const std::string line = "line with ünïcode ✓ and words 0123456789\n";
  while (text.size() < bytes) text += line;
  return text;
}

TEST_F(X11ClipboardTest, OtherClientsPasteTheTextInEachForm) {
  X11Clipboard clipboard(server_.display());
  ASSERT_TRUE(clipboard.set_text("héllo wörld ✓"));

  EXPECT_EQ(xclip_read("UTF8_STRING"), "héllo wörld ✓");
  EXPECT_EQ(xclip_read("text/plain;charset=utf-8"), "héllo wörld ✓");
  // Latin-1: what it cannot hold becomes a question mark.
  EXPECT_EQ(xclip_read("STRING"), "h\xe9llo w\xf6rld ?");
  auto targets = xclip_read("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos) << *targets;
  EXPECT_NE(targets->find("STRING"), std::string::npos) << *targets;
  EXPECT_EQ(xclip_read("image/png"), std::nullopt);
}

// A paste restores the earlier clipboard only once the target has fetched the pasted text.
TEST_F(X11ClipboardTest, CountsTheFetchesOfItsTextButNotOfItsFormatList) {
  X11Clipboard clipboard(server_.display());
  ASSERT_TRUE(clipboard.set_text("fetched"));
  const std::uint64_t before = clipboard.text_fetches();
  EXPECT_FALSE(clipboard.wait_for_text_fetch(before, 50ms));

  ASSERT_TRUE(xclip_read("TARGETS"));
  EXPECT_EQ(clipboard.text_fetches(), before);

  std::thread reader([&] { EXPECT_EQ(xclip_read("UTF8_STRING"), "fetched"); });
  EXPECT_TRUE(clipboard.wait_for_text_fetch(before, 10s));
  reader.join();
  EXPECT_EQ(clipboard.text_fetches(), before + 1);
  EXPECT_EQ(xclip_read("STRING"), "fetched");
  // The fetch is counted once the answer is sent, which the reader may see first.
  EXPECT_TRUE(clipboard.wait_for_text_fetch(before + 1, 10s));
  EXPECT_EQ(clipboard.text_fetches(), before + 2);
  // Our own reads are not fetches.
  EXPECT_EQ(clipboard.get_text(), "fetched");
  EXPECT_EQ(clipboard.text_fetches(), before + 2);
}

TEST_F(X11ClipboardTest, AnEmptyTextIsPutOnTheClipboardToo) {
  X11Clipboard clipboard(server_.display());
  ASSERT_TRUE(clipboard.set_text("before"));
  ASSERT_TRUE(clipboard.set_text(""));
  EXPECT_EQ(xclip_read(), "");
  EXPECT_EQ(clipboard.get_text(), "");
}

TEST_F(X11ClipboardTest, ReadsTheTextOfAnotherOwnerAndGivesUpItsOwn) {
  X11Clipboard clipboard(server_.display());
  ASSERT_TRUE(clipboard.set_text("ours"));
  auto owner = xclip_own("corrected text from élsewhere");
  ASSERT_TRUE(owner);
  EXPECT_EQ(clipboard.get_text(), "corrected text from élsewhere");
}

TEST_F(X11ClipboardTest, LargeTextsGoBothWaysIncrementally) {
  const std::string big = large_text(1'500'000);
  {
    X11Clipboard clipboard(server_.display());
    ASSERT_TRUE(clipboard.set_text(big));
    auto pasted = xclip_read();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->size(), big.size());
    EXPECT_TRUE(*pasted == big);
  }
  auto owner = xclip_own(big);
  ASSERT_TRUE(owner);
  X11Clipboard reader(server_.display());
  auto read = reader.get_text();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), big.size());
  EXPECT_TRUE(*read == big);
}

TEST_F(X11ClipboardTest, TwoConnectionsHandTheClipboardToEachOther) {
  X11Clipboard first(server_.display());
  X11Clipboard second(server_.display());
  ASSERT_TRUE(first.set_text("from the first"));
  EXPECT_EQ(second.get_text(), "from the first");
  ASSERT_TRUE(second.set_text("from the second"));
  EXPECT_EQ(first.get_text(), "from the second");
  EXPECT_EQ(xclip_read(), "from the second");
}

TEST_F(X11ClipboardTest, TheTextLeavesWithItsOwner) {
  {
    X11Clipboard clipboard(server_.display());
    ASSERT_TRUE(clipboard.set_text("short-lived"));
  }
  X11Clipboard reader(server_.display());
  auto read = reader.get_text();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "the clipboard is empty");
}

// GTK is the clipboard client most desktop applications use: it must paste our text, and we
// must read its text and see that an image is not text.
TEST_F(X11ClipboardTest, GtkApplicationsPasteOurTextAndCopyTheirs) {
  test::TextFieldWindow gtk({"--ready-when-shown"}, server_.display());
  ASSERT_TRUE(gtk.ready());
  X11Clipboard clipboard(server_.display());

  ASSERT_TRUE(clipboard.set_text("pasted into GTK ✓"));
  EXPECT_EQ(gtk.paste(), "pasted into GTK ✓");
  const std::string big = large_text(700'000);
  ASSERT_TRUE(clipboard.set_text(big));
  auto pasted = gtk.paste();
  ASSERT_TRUE(pasted);
  EXPECT_TRUE(*pasted == big) << pasted->size();

  ASSERT_TRUE(gtk.copy("copied in GTK: naïve café"));
  EXPECT_EQ(clipboard.get_text(), "copied in GTK: naïve café");

  ASSERT_TRUE(gtk.copy_image());
  auto read = clipboard.get_text();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "the clipboard holds no text");
}

TEST(X11ClipboardWithoutDisplay, EveryCallFailsWithTheReason) {
  X11Clipboard clipboard(":98765");
  auto set = clipboard.set_text("text");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "cannot open the X display");
  auto read = clipboard.get_text();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "cannot open the X display");
}

}  // namespace
}  // namespace vo
