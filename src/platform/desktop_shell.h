#pragma once
// The desktop web-view shell: the event loop on the main thread, the page's windows (each a web
// view showing the page from memory), the calls from the page to the core with their answers, the
// events from the core to the page, and the windows' own events.
//
// One per process. It is opened on the main thread, which then runs its loop; every handler it is
// given is called on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/event_sink.h"
#include "platform/main_thread.h"
#include "platform/overlay_window.h"
#include "platform/shell_windows.h"

namespace vo {

// One file of the page, served by its path ("/index.html", "/assets/index-1a2b.js").
struct PageAsset {
  std::string_view mime_type;
  std::string_view bytes;  // lives as long as the program
};
using PageAssets = std::function<std::optional<PageAsset>(std::string_view path)>;

// How one window is created. Sizes are inner sizes in logical pixels.
struct WebWindowSpec {
  std::string label;  // "main" or "overlay"; the page reads it to know which view to show
  // The page file the window loads, by its path below the page's root.
  std::string entry = "/index.html";
  std::string title;
  int width = 0;
  int height = 0;
  bool visible_at_start = false;
  bool resizable = true;
  bool decorated = true;
  // An RGBA window with a see-through page background (needs a compositor to be truly clear).
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // False: the window is never given the keyboard focus, not even when it is shown or clicked.
  bool accepts_focus = true;
};

enum class WindowEvent { FocusGained, FocusLost, CloseRequested };

// The answer to one call from the page, given exactly once, from any thread: the answer as JSON
// text, or the error text. An answer given after the window is gone is dropped.
using PageReply = std::function<void(Result<std::string>)>;

struct PageHandlers {
  // A command the page in window `label` invoked, with its arguments as JSON text.
  std::function<void(std::string_view label, std::string command, std::string args_json,
                     PageReply reply)>
      on_command;
  // The page asked for the start at login to be switched on or off.
  std::function<Status(bool enabled)> on_launch_at_login;
  // Every event of every window. A close request never closes the window by itself.
  std::function<void(std::string_view label, WindowEvent event)> on_window_event;
};

struct DesktopSpec {
  PageAssets assets;
  // Sent with every page file; the page carries the same policy in its own head.
  std::string content_security_policy;
  std::vector<WebWindowSpec> windows;
  PageHandlers handlers;
  // The web inspector and the page's context menu (development builds only).
  bool developer_tools = false;
  // For the program's own desktop tests: a script run in every view after the host bridge is in
  // place, whose alerts are written to the standard output. Empty in normal use.
  std::string test_script;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  virtual std::shared_ptr<MainThread> main_thread() = 0;
  // Events to the views; an event for a view whose page has not said it is ready is held for it.
  virtual std::shared_ptr<EventSink> events() = 0;
  virtual std::shared_ptr<ShellWindows> windows() = 0;
  // The window labelled "overlay" (a window that never exists when there is none).
  virtual std::shared_ptr<OverlayWindow> overlay() = 0;

  // Runs the event loop on the calling thread, which must be the one that opened the shell.
  // `on_started` runs once, as the loop's first job. Returns the code given to
  // WebWindows::exit, after the windows and the tray are closed.
  virtual int run(std::function<void()> on_started) = 0;
};

}  // namespace vo
