#pragma once
// One window of the page: a GtkWindow holding a WebKitWebView that shows the page from the
// shell's own URI scheme, with the host bridge the page expects (`window.__velmoraHost`, installed
// before any script of the page runs):
//   - commands arrive through a script message handler and are answered through the message's
//     reply, which may come later and from any thread;
//   - events are handed to the page as arguments of a function call (never spliced into script
//     text) and are held, in order, until the page has registered its event handler, again after
//     every reload;
//   - navigation never leaves the page's own origin, and no other window can be opened;
//   - a transparent window's page says which parts of it it draws (`setDrawnArea`), which are all
//     the window shows on a screen without a compositing manager.
// Main thread only (the answers of commands apart).

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/desktop_shell.h"
#include "platform/linux/gtk/drawn_area_shape.h"
#include "platform/linux/gtk/window_loss_guard.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vo {

struct PendingReply;

// The page's origin: scheme and host of every page URI.
inline constexpr std::string_view kPageScheme = "velmora-app";
inline constexpr std::string_view kPageOrigin = "velmora-app://page";

class WebKitPageWindow {
 public:
  struct Options {
    WebWindowSpec spec;
    WebKitWebContext* context = nullptr;
    // A view whose web process this one shares (saves a process per window); may be null.
    WebKitWebView* related_view = nullptr;
    std::string entry_uri;
    bool developer_tools = false;
    std::string test_script;  // see DesktopSpec
    std::shared_ptr<const PageHandlers> handlers;
    std::shared_ptr<MainThread> main_thread;
    // A window the program never hides: when another client destroys its X window while it is
    // shown, it is shown again at once, in a new X window.
    bool shown_again_after_loss = false;
  };

  // Creates the window (shown at once when its WebWindowSpec asks for it) and starts loading the
  // page.
  explicit WebKitPageWindow(Options options);
  ~WebKitPageWindow();
  WebKitPageWindow(const WebKitPageWindow&) = delete;
  WebKitPageWindow& operator=(const WebKitPageWindow&) = delete;

  const std::string& label() const { return options_.spec.label; }
  GtkWindow* window() const;
  WebKitWebView* view() const { return view_; }
  const std::shared_ptr<MainThread>& main_thread() const { return options_.main_thread; }
  // A test script is in place: the page's alerts are written to the standard output.
  bool reports_alerts() const { return !options_.test_script.empty(); }

  // Shows the window; `focus` also asks the window manager to give it the keyboard focus.
  void show(bool focus);
  void hide();

  // Delivers the event now when the page is ready for events, else holds it.
  void deliver_event(std::string_view name, std::string payload_json);
  bool page_ready() const { return page_ready_; }
  std::size_t held_events() const { return held_.size(); }

  // Signal handlers (file-local trampolines call these).
  void on_page_message(std::string text, std::shared_ptr<PendingReply> reply);
  void on_load_started();
  void on_web_process_gone();
  void on_window_event(WindowEvent event);
  // Another client destroyed the window's X window; the window has been hidden and unrealized.
  void on_x_window_lost(bool was_shown);
  void on_window_mapped();
  // The idle job scheduled by a loss: shows the window again.
  void show_again();

 private:
  void call_page(std::string_view name, std::string_view payload_json);
  void flush_held_events();

  Options options_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<WindowLossGuard> loss_guard_;
  std::unique_ptr<DrawnAreaShape> drawn_area_;  // transparent windows only
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool page_ready_ = false;
  bool repaint_on_map_ = false;     // the X window was lost since the last map
  unsigned show_again_source_ = 0;  // the pending show_again, 0 when none
  std::deque<std::pair<std::string, std::string>> held_;
};

// The script installed in every view at document start; `label` is the window's label.
std::string page_host_script(std::string_view label);

}  // namespace vo
