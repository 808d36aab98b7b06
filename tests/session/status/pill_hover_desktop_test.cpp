// The pill's hover watch on real parts: the pill's GTK window on an X server of the test's own,
// the watch on the system clock, and the pointer moved into the pill by XTest while another client
// holds a pointer grab (as a menu or a drag does). The hover reaches the page's event within
// 150 ms: one 45 ms pace after the motion, not the watch's idle recheck a second later.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/gtk/glib_main_thread.h"
#include "platform/linux/gtk/gtk_overlay_window.h"
#include "platform/system_clock.h"
#include "session/application_handle.h"
#include "session/status/status_pill.h"
#include "settings/page_events.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/private_x_server.h"

// Last: Xlib's macros (None, Bool, ...) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vo {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The page's side: when each hover event arrived.
class HoverTimes : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    if (event != kOverlayHoverEvent) return;
    std::lock_guard guard(lock_);
    if (payload_json == "true" && !hovered_at_) hovered_at_ = SteadyClock::now();
  }
  void emit_to(std::string_view, std::string_view, std::string) override {}
  std::optional<SteadyClock::time_point> hovered_at() const {
    std::lock_guard guard(lock_);
    return hovered_at_;
  }

 private:
  mutable std::mutex lock_;
  std::optional<SteadyClock::time_point> hovered_at_;
};

class PillHoverOnX : public testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_PRIVATE_X_SERVER(server_);
    ::setenv("GDK_GL", "disable", 1);
    if (!gtk_init_check(nullptr, nullptr)) {
      if (test::ci_run()) FAIL() << "no X display for GTK";
      GTEST_SKIP() << "no X display for GTK: run inside scripts/with-services";
    }
    display_ = gdk_display_open(server_.display().c_str());
    ASSERT_NE(display_, nullptr);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_POPUP));
    gtk_window_set_screen(window_, gdk_display_get_default_screen(display_));
    gtk_window_set_default_size(window_, 240, 136);
    gtk_window_move(window_, 100, 100);
    overlay_ =
        std::make_shared<GtkOverlayWindow>(window_, std::make_shared<GlibMainThread>(), true);
    gtk_widget_show(GTK_WIDGET(window_));
    const auto deadline = SteadyClock::now() + 10s;
    while (!overlay_->outer_rect() && SteadyClock::now() < deadline) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(overlay_->outer_rect(), (PhysicalRect{100, 100, 240, 136}));
    // The pointer's connection opens on the display DISPLAY names, at the first question.
    const std::string desktop = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    const bool asked = overlay_->cursor_position().has_value();
    ::setenv("DISPLAY", desktop.c_str(), 1);
    ASSERT_TRUE(asked);
    overlay_->wait_for_pointer_or_window_change(100ms);
  }

  void TearDown() override {
    watch_.reset();
    if (overlay_) {
      overlay_->forget_window();
      gtk_widget_destroy(GTK_WIDGET(window_));
    }
    overlay_.reset();
    if (display_ != nullptr) gdk_display_close(display_);
  }

  test::PrivateXServer server_;
  GdkDisplay* display_ = nullptr;
  GtkWindow* window_ = nullptr;
  std::shared_ptr<GtkOverlayWindow> overlay_;
  std::optional<std::jthread> watch_;
};

TEST_F(PillHoverOnX, APointerMovedInDuringAnotherClientsGrabHoversWithin150Ms) {
  auto page = std::make_shared<HoverTimes>();
  auto clock = std::make_shared<SystemClock>();
  ApplicationHandle app(std::make_shared<AppState>(AppConfig{}, nullptr, clock),
                        AppServices{page, std::make_shared<test::FakeMainThread>(), overlay_, clock,
                                    std::make_shared<test::FakeClock>()});

  Display* grabber = XOpenDisplay(server_.display().c_str());
  ASSERT_NE(grabber, nullptr);
  XTestFakeMotionEvent(grabber, -1, 10, 10, 0);  // outside the pill
  ASSERT_EQ(
      XGrabPointer(grabber, DefaultRootWindow(grabber), False, ButtonPressMask | PointerMotionMask,
                   GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
      GrabSuccess);
  XSync(grabber, False);

  watch_.emplace([app](std::stop_token stop) { watch_overlay_hover(app, stop); });
  // Its first question comes after 45 ms; then it sleeps until the pointer moves, or for a second.
  std::this_thread::sleep_for(250ms);
  ASSERT_FALSE(page->hovered_at());

  // Into the bottom-centred 48 px square of the pill at (100, 100), 240 × 136.
  const auto moved = SteadyClock::now();
  XTestFakeMotionEvent(grabber, -1, 220, 220, 0);
  XFlush(grabber);
  ASSERT_TRUE(test::eventually([&] { return page->hovered_at().has_value(); }, 5s, 1ms));
  EXPECT_LT(*page->hovered_at() - moved, 150ms)
      << std::chrono::duration<double, std::milli>(*page->hovered_at() - moved).count() << " ms";

  XUngrabPointer(grabber, CurrentTime);
  XCloseDisplay(grabber);
}

}  // namespace
}  // namespace vo
