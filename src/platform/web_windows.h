#pragma once
// The page's windows as the commands see them: the main window ("main") and the status pill
// ("overlay"). Events go out through the EventSink; this is what a command may do to the windows
// themselves. Called on the main thread only.

namespace vo {

class WebWindows {
 public:
  virtual ~WebWindows() = default;

  // Whether the main window exists (it is built at start-up and kept, hidden, until quit).
  virtual bool has_main_window() const = 0;
  // Shows the main window and gives it the focus; failures are ignored.
  virtual void show_main_window() = 0;
  // Ends the program after the event loop has returned, with this exit code.
  virtual void exit(int code) = 0;
};

}  // namespace vo
