#pragma once
// The page's windows as the shell itself drives them: what the commands may do (WebWindows) plus
// hiding the main window, which only the shell does (at start-up, and instead of closing it).
// Main thread only.

#include "platform/web_windows.h"

namespace vo {

class ShellWindows : public WebWindows {
 public:
  // Hides the main window, keeping its page and state; failures are ignored.
  virtual void hide_main_window() = 0;
};

}  // namespace vo
