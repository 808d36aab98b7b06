#pragma once
// A WebWindows double: counts how often the main window was shown.

#include <atomic>

#include "platform/web_windows.h"

namespace vo::test {

class RecordingWebWindows : public WebWindows {
 public:
  explicit RecordingWebWindows(bool has_main = true) : has_main_(has_main) {}

  bool has_main_window() const override { return has_main_; }
  void show_main_window() override { ++shown_; }
  void exit(int code) override { exit_code_ = code; }

  int shown() const { return shown_.load(); }

 private:
  bool has_main_;
  std::atomic<int> shown_{0};
  std::atomic<int> exit_code_{-1};
};

}  // namespace vo::test
