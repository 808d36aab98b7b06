/*
 * Keeps scripted window state and a request log behind one mutex, so a test can change answers or
 * read the log while another thread uses the window. Queries return the stored values and leave no
 * trace in the log; the requests that change the window all pass through log(), which records them
 * and decides their result. The two sides are not linked: a logged move or resize leaves the
 * reported rectangle as the test last set it.
 */
#pragma once
// An OverlayWindow double: the test sets what the window system reports (existence, monitors,
// rectangle, pointer); every request is logged in order as a short text such as "show" or
// "position 520,534".

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/overlay_window.h"

namespace vo::test {

class FakeOverlayWindow : public OverlayWindow {
 public:
  bool exists() const override {
    std::lock_guard guard(lock_);
    return exists_;
  }
  bool set_ignore_cursor_events(bool ignore) override {
    return log(fmt::format("ignore_cursor {}", ignore));
  }
  bool set_always_on_top(bool on_top) override { return log(fmt::format("on_top {}", on_top)); }
  bool show() override { return log("show"); }
  std::optional<MonitorInfo> current_monitor() const override {
    std::lock_guard guard(lock_);
    return current_monitor_;
  }
  std::optional<MonitorInfo> primary_monitor() const override {
    std::lock_guard guard(lock_);
    return primary_monitor_;
  }
  bool set_size(double width, double height) override {
    return log(fmt::format("size {}x{}", width, height));
  }
  bool set_position(double x, double y) override {
    return log(fmt::format("position {},{}", x, y));
  }
  std::optional<PhysicalRect> outer_rect() const override {
    std::lock_guard guard(lock_);
    return outer_rect_;
  }
  std::optional<PhysicalPoint> cursor_position() const override {
    std::lock_guard guard(lock_);
    return cursor_;
  }

  void set_exists(bool exists) {
    std::lock_guard guard(lock_);
    exists_ = exists;
  }
  // Passing nullopt replaces the default monitor with none. Code that reads the two monitors
  // through separate calls can still see one from before this change and one from after.
  void set_monitors(std::optional<MonitorInfo> current, std::optional<MonitorInfo> primary) {
    std::lock_guard guard(lock_);
    current_monitor_ = current;
    primary_monitor_ = primary;
  }
  void set_outer_rect(std::optional<PhysicalRect> rect) {
    std::lock_guard guard(lock_);
    outer_rect_ = rect;
  }
  void set_cursor(std::optional<PhysicalPoint> cursor) {
    std::lock_guard guard(lock_);
    cursor_ = cursor;
  }
  // Every request fails from now on (and is still logged).
  void set_failing(bool failing) {
    std::lock_guard guard(lock_);
    failing_ = failing;
  }

  // Returns a copy, so the result stays valid while other threads go on logging.
  std::vector<std::string> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }
  void clear_requests() {
    std::lock_guard guard(lock_);
    requests_.clear();
  }

 private:
  // Records first, then answers, so a refused request still shows up. With exists_ false the
  // result is false even when failing_ is false. Takes lock_, which is not recursive, so callers
  // must not hold it.
  bool log(std::string request) {
    std::lock_guard guard(lock_);
    requests_.push_back(std::move(request));
    return exists_ && !failing_;
  }

  mutable std::mutex lock_;
  bool exists_ = true;
  bool failing_ = false;
  std::optional<MonitorInfo> current_monitor_ = MonitorInfo{1920, 1080, 1.0};
  std::optional<MonitorInfo> primary_monitor_ = MonitorInfo{1920, 1080, 1.0};
  // Empty until the test sets it, as is the pointer below, unlike the monitors.
  std::optional<PhysicalRect> outer_rect_;
  std::optional<PhysicalPoint> cursor_;
  std::vector<std::string> requests_;
};

}  // namespace vo::test
