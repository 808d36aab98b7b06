// The pill's window on an X server of the test's own (on the shared desktop another test may move
// the pointer at any time): between hover questions it sleeps until the pointer moves (a device
// motion, sent with XTest, also while another client grabs the pointer) or the window itself
// moves.

#include "platform/linux/gtk/gtk_overlay_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/gtk/glib_main_thread.h"
#include "support/private_x_server.h"

// Last: Xlib's macros (None, Bool, ...) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far longer than any wake-up the test waits for: a wait that lasts this long missed its cause.
constexpr auto kLongWait = 20s;

class GtkOverlayWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_PRIVATE_X_SERVER(server_);
    // GTK's own display stays the desktop's (the other tests of this binary use it); the window
    // goes on a display of ours. GDK would load the GL drivers for that display and unload them
    // when it is closed, leaving LeakSanitizer a driver buffer it can no longer name; the window
    // needs no GL.
    ::setenv("GDK_GL", "disable", 1);
    if (!gtk_init_check(nullptr, nullptr)) {
      if (test::ci_run()) FAIL() << "no X display for GTK";
      GTEST_SKIP() << "no X display for GTK: run inside scripts/with-services";
    }
    display_ = gdk_display_open(server_.display().c_str());
    ASSERT_NE(display_, nullptr);
    main_thread_ = std::make_shared<GlibMainThread>();
    gtk_window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_POPUP));
    gtk_window_set_screen(gtk_window_, gdk_display_get_default_screen(display_));
    gtk_window_set_default_size(gtk_window_, 240, 136);
    gtk_window_move(gtk_window_, 100, 100);
    overlay_.emplace(gtk_window_, main_thread_, true);
    gtk_widget_show(GTK_WIDGET(gtk_window_));
    ASSERT_TRUE(run_main_loop_until([&] { return overlay_->outer_rect().has_value(); }));
    // The first question opens the pointer's connection, on the display DISPLAY names; what it
    // queued is taken by the wait after it.
    const std::string desktop = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    const bool asked = overlay_->cursor_position().has_value();
    ::setenv("DISPLAY", desktop.c_str(), 1);
    ASSERT_TRUE(asked);
    overlay_->wait_for_pointer_or_window_change(100ms);
  }

  void TearDown() override {
    if (overlay_) {
      overlay_->forget_window();
      gtk_widget_destroy(GTK_WIDGET(gtk_window_));
      overlay_.reset();
    }
    if (display_ != nullptr) gdk_display_close(display_);
  }

  template <typename Done>
  bool run_main_loop_until(Done done) {
    const auto deadline = Clock::now() + 10s;
    while (!done() && Clock::now() < deadline) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  // A wait on another thread; `woke` turns true when it returns.
  struct PendingWait {
    std::atomic<bool> woke = false;
    Clock::duration took{};
    std::thread thread;
  };

  // Starts `wait` and gives it 200 ms in which nothing moves.
  void start_wait(PendingWait& wait) {
    wait.thread = std::thread([this, &wait] {
      const auto start = Clock::now();
      overlay_->wait_for_pointer_or_window_change(
          std::chrono::duration_cast<std::chrono::milliseconds>(kLongWait));
      wait.took = Clock::now() - start;
      wait.woke = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(wait.woke) << "nothing moved yet";
  }

  test::PrivateXServer server_;
  GdkDisplay* display_ = nullptr;
  std::shared_ptr<GlibMainThread> main_thread_;
  GtkWindow* gtk_window_ = nullptr;
  std::optional<GtkOverlayWindow> overlay_;
};

TEST_F(GtkOverlayWindowTest, AWaitEndsWhenThePointerMoves) {
  PendingWait wait;
  start_wait(wait);

  Display* display = XOpenDisplay(server_.display().c_str());
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, 400, 300, 0);  // within the private server's 640 × 480
  XFlush(display);
  wait.thread.join();
  XCloseDisplay(display);
  EXPECT_LT(wait.took, kLongWait / 2);
  EXPECT_EQ(*overlay_->cursor_position(), (PhysicalPoint{400, 300}));
}

// A pointer moved while another client holds a pointer grab (a menu, a drag) still wakes the
// wait: raw motion reaches this connection whoever grabbed the pointer.
TEST_F(GtkOverlayWindowTest, AWaitEndsWhenThePointerMovesUnderAnotherClientsGrab) {
  Display* grabber = XOpenDisplay(server_.display().c_str());
  ASSERT_NE(grabber, nullptr);
  ASSERT_EQ(
      XGrabPointer(grabber, DefaultRootWindow(grabber), False, ButtonPressMask | PointerMotionMask,
                   GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
      GrabSuccess);
  XSync(grabber, False);
  PendingWait wait;
  start_wait(wait);

  XTestFakeMotionEvent(grabber, -1, 420, 310, 0);
  XFlush(grabber);
  wait.thread.join();
  EXPECT_LT(wait.took, kLongWait / 2);
  EXPECT_EQ(*overlay_->cursor_position(), (PhysicalPoint{420, 310}));
  XUngrabPointer(grabber, CurrentTime);
  XCloseDisplay(grabber);
}

TEST_F(GtkOverlayWindowTest, AWaitEndsWhenTheWindowMoves) {
  PendingWait wait;
  start_wait(wait);

  const auto before = overlay_->outer_rect();
  gtk_window_move(gtk_window_, 300, 200);
  EXPECT_TRUE(run_main_loop_until([&] { return wait.woke.load(); }));
  wait.thread.join();
  EXPECT_LT(wait.took, kLongWait / 2);
  EXPECT_NE(overlay_->outer_rect(), before);
}

}  // namespace
}  // namespace vo
