/*
 * Runs the program's windows as WebKit pages inside a GTK main loop. open sets up GTK, one web
 * context and the windows, all kept in a shared State; run then drives the loop until exit is
 * called and tears the windows down. Page files are answered from the spec's assets through a
 * custom URI scheme. The event sink and the window controls handed to the rest of the program hold
 * State weakly, so they turn into no-ops once it is gone. Events from other threads reach the
 * pages through the main thread's job queue.
 */
#include "platform/linux/gtk/gtk_desktop_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <utility>

#include "platform/linux/gtk/glib_main_thread.h"
#include "platform/linux/gtk/gtk_overlay_window.h"
#include "platform/linux/gtk/webkit_page_window.h"

namespace vo {

namespace {

// Windows are matched to these by the label in their spec. The main one is what ShellWindows acts
// on, the overlay one is wrapped for OverlayWindow; a window with another label still receives
// events.
constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kOverlayLabel = "overlay";

}  // namespace

// Everything the shell shares with its helpers and callbacks. The URI scheme callback holds a
// plain pointer to it, so it must outlive the web context's use of that callback.
struct GtkDesktopShell::State {
  DesktopSpec spec;
  std::shared_ptr<const PageHandlers> handlers;
  std::shared_ptr<GlibMainThread> main_thread;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<WebKitPageWindow>> windows;  // main thread only
  std::shared_ptr<GtkOverlayWindow> overlay;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<ShellWindows> shell_windows;
  std::atomic<int> exit_code{0};
  // Tells exit whether there is a loop to quit. When there is none yet, quit_requested carries the
  // request over to run.
  bool loop_running = false;
  bool quit_requested = false;

  // Returns null when no window has the label, which is also the case after close_windows. The
  // pointer is borrowed from the list.
  WebKitPageWindow* find(std::string_view label) {
    for (auto& window : windows) {
      if (window->label() == label) return window.get();
    }
    return nullptr;
  }

  // The overlay object was given the raw window of one of these pages and may be held by others
  // through its shared pointer, so it has to let go before the windows are destroyed. A second
  // call finds the list empty, which lets both run and the destructor call this.
  void close_windows() {
    if (overlay) overlay->forget_window();
    windows.clear();
  }
};

namespace {

using State = GtkDesktopShell::State;

// Answers one page request. A URI outside the page origin, a spec without an asset function and an
// unknown path all end as "Not found"; a null path is looked up as "/".
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<State*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const bool ours = uri != nullptr && std::string_view(uri).starts_with(std::string(kPageOrigin));
  const auto asset = ours && state->spec.assets ? state->spec.assets(path ? path : "/")
                                                : std::optional<PageAsset>();
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    // Finishing with an error does not take ownership of it, so it is freed here.
    g_error_free(error);
    return;
  }
  // The bytes live as long as the program, so the stream borrows them.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              state->spec.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  const std::string media_type(asset->mime_type);
  soup_message_headers_append(headers, "Content-Type", media_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds its own reference to the stream, and the request its own to the response,
  // so these release just the local ones.
  g_object_unref(response);
  g_object_unref(stream);
}

// Sends events to the pages from any thread. Window access is left to the delivery job, since the
// window list belongs to the main thread.
class PageEvents : public EventSink {
 public:
  explicit PageEvents(std::weak_ptr<State> state) : state_(std::move(state)) {}

  void emit(std::string_view event, std::string payload_json) override {
    deliver(std::nullopt, std::string(event), std::move(payload_json));
  }

  void emit_to(std::string_view window_label, std::string_view event,
               std::string payload_json) override {
    deliver(std::string(window_label), std::string(event), std::move(payload_json));
  }

 private:
  void deliver(std::optional<std::string> label, std::string event, std::string payload) {
    auto state = state_.lock();
    if (!state) return;
    // The job owns copies of its texts because it may run after the caller has returned. It holds
    // State weakly: the queue it waits in belongs to State, and a strong reference would make a
    // cycle.
    auto job = [weak = state_, label = std::move(label), event = std::move(event),
                payload = std::move(payload)] {
      auto state = weak.lock();
      if (!state) return;
      for (auto& window : state->windows) {
        // Without a label every window gets the event; with a label that matches none, it is
        // dropped silently.
        if (!label || window->label() == *label) window->deliver_event(event, payload);
      }
    };
    // On the main thread the event is delivered before this call returns, so it can overtake
    // events that other threads have already queued.
    if (state->main_thread->is_main_thread()) {
      job();
    } else {
      state->main_thread->post(std::move(job));
    }
  }

  std::weak_ptr<State> state_;
};

// Window control for the rest of the program. Unlike PageEvents it posts nothing and touches the
// window list directly, so its calls belong on the main thread. A missing main window makes show
// and hide do nothing.
class PageWindows : public ShellWindows {
 public:
  explicit PageWindows(std::weak_ptr<State> state) : state_(std::move(state)) {}

  bool has_main_window() const override {
    auto state = state_.lock();
    return state && state->find(kMainLabel) != nullptr;
  }

  void show_main_window() override {
    auto state = state_.lock();
    if (!state) return;
    if (auto* window = state->find(kMainLabel)) window->show(true);
  }

  void hide_main_window() override {
    auto state = state_.lock();
    if (!state) return;
    if (auto* window = state->find(kMainLabel)) window->hide();
  }

  void exit(int code) override {
    auto state = state_.lock();
    if (!state) return;
    // Stored before the loop is told to quit, because run returns this value once gtk_main ends.
    state->exit_code = code;
    state->quit_requested = true;
    if (state->loop_running) gtk_main_quit();
  }

 private:
  std::weak_ptr<State> state_;
};

}  // namespace

GtkDesktopShell::GtkDesktopShell(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<GtkDesktopShell>> GtkDesktopShell::open(DesktopSpec spec) {
  // Numbers and texts are never formatted by the user's locale (unless GTK was set up before).
  if (gdk_display_get_default() == nullptr) gtk_disable_setlocale();
  // Unlike gtk_init, this returns false when no display can be opened instead of ending the
  // process, so the caller gets an error to report.
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("Cannot open the display (is DISPLAY set to a running X server?)");
  }
  auto state = std::make_shared<State>();
  state->spec = std::move(spec);
  state->handlers = std::make_shared<const PageHandlers>(state->spec.handlers);
  state->main_thread = std::make_shared<GlibMainThread>();
  // Both helpers take the state as a weak pointer. State owns them, so strong references back
  // would keep all three alive forever.
  state->events = std::make_shared<PageEvents>(state);
  state->shell_windows = std::make_shared<PageWindows>(state);

  // WebKit's web process, which draws every page, inherits this process's environment. Painted on
  // the GPU (by worker threads, through Mesa's software renderer where there is no GPU), the
  // pages' layers of a window composited on the accelerated path (the pill's, under a compositing
  // manager) now and then corrupted the web process's heap, which then ended; painted on the CPU
  // they never did. Compositing stays as it is. A choice the user made in the environment stands.
  g_setenv(kCpuPaintingVariable, "1", FALSE);
  // An ephemeral context keeps website data in memory and writes none to disk.
  state->context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(state->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kPageScheme);
  // Registered before any window is created, so the first page load already finds the handler. The
  // raw state pointer stays valid because the destructor releases the context while state_ is
  // still held.
  webkit_web_context_register_uri_scheme(state->context, scheme.c_str(), serve_page_file,
                                         state.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitWebView* first_view = nullptr;
  for (const auto& window_spec : state->spec.windows) {
    WebKitPageWindow::Options options;
    options.spec = window_spec;
    options.context = state->context;
    // Null for the first window; every later one gets the first window's view, so the order of
    // windows in the spec decides which view the others are related to.
    options.related_view = first_view;
    options.entry_uri = std::string(kPageOrigin) + window_spec.entry;
    options.developer_tools = state->spec.developer_tools;
    options.test_script = state->spec.test_script;
    options.handlers = state->handlers;
    options.main_thread = state->main_thread;
    // The pill is never hidden by the program: without this it would stay away until something
    // shows it again (the program's periodic refresh, seconds later).
    options.shown_again_after_loss = window_spec.label == kOverlayLabel;
    // Each window has its own allocation, so the view and window pointers taken from it survive
    // the growth of the list.
    state->windows.push_back(std::make_unique<WebKitPageWindow>(std::move(options)));
    if (first_view == nullptr) first_view = state->windows.back()->view();
  }
  WebKitPageWindow* overlay = state->find(kOverlayLabel);
  bool overlay_fixed_size = false;
  for (const auto& window_spec : state->spec.windows) {
    if (window_spec.label == kOverlayLabel) overlay_fixed_size = !window_spec.resizable;
  }
  // Made even when the spec has no overlay window, with a null window, so overlay() has an object
  // to return in either case.
  state->overlay = std::make_shared<GtkOverlayWindow>(overlay ? overlay->window() : nullptr,
                                                      state->main_thread, overlay_fixed_size);
  return std::unique_ptr<GtkDesktopShell>(new GtkDesktopShell(std::move(state)));
}

// Windows go first because they were created with the context, which is released last. After a
// completed run the first two steps find nothing left to do.
GtkDesktopShell::~GtkDesktopShell() {
  state_->close_windows();
  state_->main_thread->close();
  if (state_->context != nullptr) g_object_unref(state_->context);
}

std::shared_ptr<MainThread> GtkDesktopShell::main_thread() {
  return state_->main_thread;
}

std::shared_ptr<EventSink> GtkDesktopShell::events() {
  return state_->events;
}

std::shared_ptr<ShellWindows> GtkDesktopShell::windows() {
  return state_->shell_windows;
}

std::shared_ptr<OverlayWindow> GtkDesktopShell::overlay() {
  return state_->overlay;
}

int GtkDesktopShell::run(std::function<void()> on_started) {
  // Posted rather than called, so it runs inside the loop. Jobs run in the order they were posted,
  // which puts it ahead of the quit check below.
  if (on_started) state_->main_thread->post(std::move(on_started));
  state_->loop_running = true;
  // An exit asked for before the loop ran (by the start-up job, say) ends it at once.
  state_->main_thread->post([state = state_] {
    // gtk_main_quit needs a running loop, so the check waits in the queue until gtk_main has
    // started. The job holds State strongly while sitting in State's own queue; running it, or
    // dropping it in close, breaks that cycle.
    if (state->quit_requested) gtk_main_quit();
  });
  gtk_main();
  state_->loop_running = false;
  // Closed before the windows are destroyed: jobs still queued are dropped, and later posts from
  // other threads fail.
  state_->main_thread->close();
  state_->close_windows();
  // Zero unless exit has set another code.
  return state_->exit_code;
}

}  // namespace vo
