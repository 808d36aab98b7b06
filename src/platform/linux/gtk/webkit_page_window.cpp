#include "platform/linux/gtk/webkit_page_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json/writer.h"
#include "common/log.h"

namespace vo {

namespace {

// The name of the script message channel the host script posts to.
constexpr const char* kChannel = "velmoraHost";
// A page that never says it is ready must not hold events for ever; the oldest go first.
constexpr std::size_t kMaxHeldEvents = 1024;
constexpr std::string_view kNoAnswerText = "The program did not answer";
constexpr std::string_view kNotOurPageText = "Commands are only taken from the program's own page";

constexpr std::string_view kHostScript = R"JS((() => {
  "use strict";
  const label = __LABEL__;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.velmoraHost;
  if (!channel) return;
  let handler = null;
  const send = (message) => channel.postMessage(JSON.stringify(message));
  const errorText = (e) =>
    typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e);
  const host = Object.freeze({
    label,
    invoke(cmd, argsJson) {
      return send({ kind: "invoke", cmd: String(cmd), args: String(argsJson) }).then(
        (answer) => (typeof answer === "string" ? answer : "null"),
        (e) => {
          throw errorText(e);
        },
      );
    },
    onEvent(h) {
      if (typeof h !== "function") return;
      handler = h;
      send({ kind: "ready" }).catch(() => {});
    },
    setLaunchAtLogin(enabled) {
      return send({ kind: "launchAtLogin", enabled: enabled === true }).then(
        () => undefined,
        (e) => {
          throw errorText(e);
        },
      );
    },
    setDrawnArea(shapes) {
      if (!Array.isArray(shapes)) return;
      const numbers = (s) =>
        [s && s.x, s && s.y, s && s.width, s && s.height, s && s.radius].map(Number);
      send({ kind: "drawnArea", shapes: shapes.slice(0, 64).map(numbers) }).catch(() => {});
    },
  });
  Object.defineProperty(window, "__velmoraHost", { value: host });
  Object.defineProperty(window, "__velmoraHostDeliver", {
    value(name, payload) {
      if (handler) handler(String(name), String(payload));
    },
  });
})();
)JS";

constexpr std::string_view kDeliverCall = "window.__velmoraHostDeliver(name, payload);";

}  // namespace

// One command's answer channel. The page's promise waits on the reply object; the answer is
// given on the main thread (WebKit's objects are not thread-safe), exactly once, and an answer
// that was never given is given as an error when the last holder lets go, so no promise waits for
// ever.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  std::shared_ptr<MainThread> main_thread;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* message_reply, JSCContext* js_context,
               std::shared_ptr<MainThread> main)
      : reply(webkit_script_message_reply_ref(message_reply)),
        context(JSC_CONTEXT(g_object_ref(js_context))),
        main_thread(std::move(main)) {}

  ~PendingReply() {
    WebKitScriptMessageReply* held_reply = reply;
    JSCContext* held_context = context;
    const bool unanswered = !answered.load();
    auto release = [held_reply, held_context, unanswered] {
      if (unanswered) {
        webkit_script_message_reply_return_error_message(held_reply,
                                                         std::string(kNoAnswerText).c_str());
      }
      webkit_script_message_reply_unref(held_reply);
      g_object_unref(held_context);
    };
    // When the loop has ended the objects are left to the process's end.
    if (main_thread->is_main_thread()) {
      release();
    } else {
      main_thread->post(std::move(release));
    }
  }

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread.
  void give(const Result<std::string>& answer) {
    if (answer) {
      JSCValue* value = jsc_value_new_string(context, answer->c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    }
  }
};

namespace {

PageReply page_reply(std::shared_ptr<PendingReply> pending) {
  return [pending = std::move(pending)](Result<std::string> answer) {
    if (pending->answered.exchange(true)) return;
    if (pending->main_thread->is_main_thread()) {
      pending->give(answer);
      return;
    }
    pending->main_thread->post([pending, answer = std::move(answer)] { pending->give(answer); });
  };
}

gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<WebKitPageWindow*>(data);
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string message = text ? text : "";
  g_free(text);
  // The pending reply is built before anything can fail, so every message is answered.
  window->on_page_message(
      std::move(message),
      std::make_shared<PendingReply>(reply, jsc_value_get_context(value), window->main_thread()));
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<WebKitPageWindow*>(data)->on_load_started();
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  const auto* window = static_cast<const WebKitPageWindow*>(data);
  log_error("Velmora Ondrel {} window: {} did not load: {}", window->label(), uri ? uri : "?",
            error ? error->message : "?");
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<WebKitPageWindow*>(data)->on_web_process_gone();
}

// Only the page's own origin may be shown; nothing opens a second window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  const std::string prefix = std::string(kPageOrigin) + "/";
  if (target.starts_with(prefix)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page shows its own dialogs; the browser's modal ones never appear. With a test script in
// place, its alerts are how it reports: each becomes a line on the standard output.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto* window = static_cast<const WebKitPageWindow*>(data);
  if (window->reports_alerts() &&
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_ALERT) {
    log_info("Velmora Ondrel page {}: {}", window->label(),
             webkit_script_dialog_get_message(dialog));
  }
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;  // no menu
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<WebKitPageWindow*>(data)->on_window_event(WindowEvent::FocusGained);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<WebKitPageWindow*>(data)->on_window_event(WindowEvent::FocusLost);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebKitPageWindow*>(data)->on_window_event(WindowEvent::CloseRequested);
  return TRUE;  // never closed by the window manager: the handler decides (it hides)
}

// Another client destroyed the window's X window. GTK would destroy the widget with it, the web
// view inside and all, and leave this object holding a dead pointer; instead the window is only
// unrealized, so that the next show gives it a new X window around the same page.
gboolean on_destroy_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  const bool was_shown = gtk_widget_get_visible(widget);
  gtk_widget_hide(widget);
  gtk_widget_unrealize(widget);
  static_cast<WebKitPageWindow*>(data)->on_x_window_lost(was_shown);
  return TRUE;
}

gboolean show_again_when_idle(gpointer data) {
  static_cast<WebKitPageWindow*>(data)->show_again();
  return G_SOURCE_REMOVE;
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebKitPageWindow*>(data)->on_window_mapped();
  return FALSE;
}

// How a transparent window's layers are composited. While a compositing manager blends the window
// with what lies below it, on the accelerated path: software compositing never clears what turns
// transparent, so every element the page hides would stay on screen, while the accelerated path
// clears each frame (on Mesa's software renderer where there is no GPU). Without a compositing
// manager the window is shaped to what the page draws, which leaves hidden elements out, and its
// layers are composited in software: the accelerated path draws each frame once, so every part the
// X server asks to be drawn again (a shape that changed, a window that lay over it) would stay
// black until the page's next frame.
WebKitHardwareAccelerationPolicy transparent_policy(bool composited) {
  return composited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                    : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void fix_size(GtkWindow* window, int width, int height) {
  // A non-resizable GtkWindow shrinks or grows to its web view's natural size, so the size is held
  // by equal minimum and maximum hints instead.
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

}  // namespace

std::string page_host_script(std::string_view label) {
  std::string script(kHostScript);
  const std::string quoted = json::string_text(label);
  const std::string placeholder = "__LABEL__";
  script.replace(script.find(placeholder), placeholder.size(), quoted);
  return script;
}

WebKitPageWindow::WebKitPageWindow(Options options) : options_(std::move(options)) {
  const WebWindowSpec& spec = options_.spec;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  gtk_window_set_resizable(window, TRUE);
  if (!spec.resizable) fix_size(window, spec.width, spec.height);
  gtk_window_set_decorated(window, spec.decorated);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  if (!spec.accepts_focus) {
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    // Window managers keep notifications above and out of the focus chain.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  }
  if (spec.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy-event", G_CALLBACK(on_destroy_event), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map_event), this);
  loss_guard_ = std::make_unique<WindowLossGuard>(window_);

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_,
                   (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message_with_reply), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kChannel,
                                                                         nullptr);
  const std::string script_text = page_host_script(spec.label);
  WebKitUserScript* script =
      webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  if (!options_.test_script.empty()) {
    WebKitUserScript* test =
        webkit_user_script_new(options_.test_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, test);
    webkit_user_script_unref(test);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // An opaque window's layers are composited in software: the page is small, and accelerated
  // compositing shows a blank (or opaque) view on displays without a usable GPU, such as remote
  // and virtual ones. A transparent window's are not while a compositing manager blends it (see
  // transparent_policy).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (options_.related_view != nullptr) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                         options_.related_view, "user-content-manager", content_,
                                         "settings", settings, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", options_.context,
                                         "user-content-manager", content_, "settings", settings,
                                         nullptr));
  }
  g_object_unref(settings);
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    drawn_area_ = std::make_unique<DrawnAreaShape>(window_, [view = view_](bool composited) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       transparent_policy(composited));
    });
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  if (!options_.developer_tools) {
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  webkit_web_view_load_uri(view_, options_.entry_uri.c_str());
  if (spec.visible_at_start) show(false);
}

WebKitPageWindow::~WebKitPageWindow() {
  if (show_again_source_ != 0) g_source_remove(show_again_source_);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  loss_guard_.reset();
  drawn_area_.reset();
  gtk_widget_destroy(window_);
  g_object_unref(content_);
}

GtkWindow* WebKitPageWindow::window() const {
  return GTK_WINDOW(window_);
}

void WebKitPageWindow::show(bool focus) {
  gtk_widget_show(window_);
  if (focus) gtk_window_present(GTK_WINDOW(window_));
}

void WebKitPageWindow::hide() {
  gtk_widget_hide(window_);
}

void WebKitPageWindow::deliver_event(std::string_view name, std::string payload_json) {
  if (page_ready_) {
    call_page(name, payload_json);
    return;
  }
  if (held_.size() == kMaxHeldEvents) held_.pop_front();
  held_.emplace_back(std::string(name), std::move(payload_json));
}

void WebKitPageWindow::call_page(std::string_view name, std::string_view payload_json) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "name",
                        g_variant_new_string(std::string(name).c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload",
                        g_variant_new_string(std::string(payload_json).c_str()));
  // WebKit only reads the arguments and leaves a floating reference floating, so the variant is
  // ours to let go: without this each event's payload stayed in the core for good.
  GVariant* held = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(view_, kDeliverCall.data(),
                                                 static_cast<gssize>(kDeliverCall.size()), held,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(held);
}

void WebKitPageWindow::flush_held_events() {
  auto pending = std::move(held_);
  held_.clear();
  for (auto& [name, payload] : pending) call_page(name, payload);
}

void WebKitPageWindow::on_page_message(std::string text, std::shared_ptr<PendingReply> pending) {
  PageReply reply = page_reply(pending);
  const gchar* uri = webkit_web_view_get_uri(view_);
  if (!std::string_view(uri ? uri : "").starts_with(std::string(kPageOrigin) + "/")) {
    reply(fail(std::string(kNotOurPageText)));
    return;
  }
  const auto message = nlohmann::json::parse(text, nullptr, false);
  const auto kind = message.is_object() ? message.value("kind", std::string()) : std::string();
  if (kind == "ready") {
    page_ready_ = true;
    flush_held_events();
    reply(std::string("null"));
    return;
  }
  if (kind == "invoke" && message.contains("cmd") && message["cmd"].is_string() &&
      message.contains("args") && message["args"].is_string()) {
    if (!options_.handlers->on_command) {
      reply(fail("Command " + message["cmd"].get<std::string>() + " not found"));
      return;
    }
    options_.handlers->on_command(label(), message["cmd"].get<std::string>(),
                                  message["args"].get<std::string>(), std::move(reply));
    return;
  }
  if (kind == "launchAtLogin" && message.contains("enabled") && message["enabled"].is_boolean()) {
    Status done = options_.handlers->on_launch_at_login
                      ? options_.handlers->on_launch_at_login(message["enabled"].get<bool>())
                      : fail("Launch at login is not available");
    reply(done ? Result<std::string>(std::string("null")) : fail(done.error()));
    return;
  }
  if (kind == "drawnArea" && message.contains("shapes")) {
    auto shapes = drawn_shapes_from_json(message["shapes"]);
    if (!shapes) {
      reply(fail("Unknown message from the page"));
      return;
    }
    if (drawn_area_) drawn_area_->set_drawn_area(std::move(*shapes));
    reply(std::string("null"));
    return;
  }
  reply(fail("Unknown message from the page"));
}

void WebKitPageWindow::on_load_started() {
  page_ready_ = false;
}

void WebKitPageWindow::on_web_process_gone() {
  log_error("Velmora Ondrel {} window: the page's process ended; reloading", label());
  page_ready_ = false;
  webkit_web_view_load_uri(view_, options_.entry_uri.c_str());
}

void WebKitPageWindow::on_x_window_lost(bool was_shown) {
  repaint_on_map_ = true;
  if (!was_shown || !options_.shown_again_after_loss || show_again_source_ != 0) return;
  // From the loop, once GDK has finished with the old X window (the loss guard stops dropping
  // errors at a higher priority): the new one's requests are not the loss's.
  show_again_source_ = g_idle_add(show_again_when_idle, this);
}

void WebKitPageWindow::show_again() {
  show_again_source_ = 0;
  show(false);
}

void WebKitPageWindow::on_window_mapped() {
  if (!std::exchange(repaint_on_map_, false) || !options_.spec.transparent) return;
  // A transparent window's page composited on the accelerated path: its last picture went with
  // the old X window, and the new one stays empty until the page draws a new frame. A style change
  // that leaves the page as it looks makes it draw two.
  static constexpr std::string_view kRedraw = R"JS((() => {
  const style = document.documentElement.style;
  style.opacity = "0.999";
  requestAnimationFrame(() => requestAnimationFrame(() => { style.opacity = ""; }));
})();)JS";
  webkit_web_view_evaluate_javascript(view_, kRedraw.data(), static_cast<gssize>(kRedraw.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebKitPageWindow::on_window_event(WindowEvent event) {
  if (options_.handlers->on_window_event) options_.handlers->on_window_event(label(), event);
}

}  // namespace vo
