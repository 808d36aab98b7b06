/*
 * Drives one GtkWindow from two sides. GTK signals refresh a cached rectangle and reapply the
 * input shape, while requests go through on_main, which looks the window up at the moment the job
 * runs. One mutex guards the window pointer, the click-through flag and the rectangle; the other
 * guards a private X connection used for the pointer, and no method holds both at once. An eventfd
 * joins the sides: a rectangle change writes to it, and the pointer wait polls it together with
 * the X connection.
 */
#include "platform/linux/gtk/gtk_overlay_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <utility>

namespace vo {

namespace {

// A click-through flag set before the window had a GdkWindow could not be applied then; realize is
// the first moment it can take effect.
void on_realize_or_map(GtkWidget*, gpointer data) {
  static_cast<GtkOverlayWindow*>(data)->apply_input_shape();
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* overlay = static_cast<GtkOverlayWindow*>(data);
  overlay->apply_input_shape();
  // Unmapping cleared the rectangle, and a window mapped again at the same place may get no
  // configure event, so it is read here too.
  overlay->remember_rect();
  return FALSE;
}

gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkOverlayWindow*>(data)->remember_rect();
  // FALSE lets GTK's own configure handling run after this; TRUE would stop it.
  return FALSE;
}

void on_unmap(GtkWidget*, gpointer data) {
  static_cast<GtkOverlayWindow*>(data)->forget_rect();
}

MonitorInfo monitor_info(GdkMonitor* monitor) {
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK reports application pixels, so a 1920x1080 geometry at scale 2 becomes 3840x2160 device
  // pixels with a scale of 2.0.
  return MonitorInfo{geometry.width * scale, geometry.height * scale, static_cast<double>(scale)};
}

int rounded(double value) {
  // Halves round away from zero: 59.5 gives 60, 0.4 gives 0 and -2.5 gives -3.
  return static_cast<int>(std::lround(value));
}

}  // namespace

GtkOverlayWindow::GtkOverlayWindow(GtkWindow* window, std::shared_ptr<MainThread> main_thread,
                                   bool fixed_size)
    : main_thread_(std::move(main_thread)),
      fixed_size_(fixed_size),
      window_(window),
      window_change_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (window_ == nullptr) return;
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize_or_map), this);
  g_signal_connect(window_, "map", G_CALLBACK(on_realize_or_map), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map_event), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(window_, "unmap", G_CALLBACK(on_unmap), this);
}

GtkOverlayWindow::~GtkOverlayWindow() {
  // The handlers carry a raw pointer to this object, so they must go before it does. After
  // forget_window the pointer is null and the widget is not touched.
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  if (pointer_display_ != nullptr) XCloseDisplay(pointer_display_);
  if (window_change_fd_ >= 0) ::close(window_change_fd_);
}

void GtkOverlayWindow::remember_rect() {
  {
    std::lock_guard guard(lock_);
    // An early return leaves the previous rectangle in place and wakes nobody.
    if (window_ == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    if (surface == nullptr) return;
    GdkRectangle frame{};
    // The frame extents include the window manager's decorations. A frame at (100, 50) of 200x40
    // at scale 2 is kept as (200, 100) of 400x80.
    gdk_window_get_frame_extents(surface, &frame);
    const int scale = gdk_window_get_scale_factor(surface);
    rect_ =
        PhysicalRect{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
  }
  // Signalled after the lock is released, so a woken thread can read the rectangle without waiting
  // for this one.
  signal_window_change();
}

void GtkOverlayWindow::forget_rect() {
  {
    std::lock_guard guard(lock_);
    rect_.reset();
  }
  signal_window_change();
}

void GtkOverlayWindow::forget_window() {
  {
    std::lock_guard guard(lock_);
    if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
    window_ = nullptr;
    rect_.reset();
  }
  signal_window_change();
}

void GtkOverlayWindow::signal_window_change() {
  if (window_change_fd_ < 0) return;
  const std::uint64_t one = 1;
  // The eventfd adds writes up, so several changes make one wake-up, and a change written before
  // the wait begins still ends it at once.
  [[maybe_unused]] const ssize_t written = ::write(window_change_fd_, &one, sizeof one);
}

template <typename T, typename Request>
T GtkOverlayWindow::on_main(T fallback, Request request) const {
  // The answer lives in a shared box: a job that runs after the waiter gave up writes there.
  auto answer = std::make_shared<T>(fallback);
  const bool ran = main_thread_->post_and_wait([this, answer, request] {
    GtkWindow* window = nullptr;
    {
      // The lock covers only the copy. Holding it during the request would deadlock:
      // gtk_widget_show emits realize and map synchronously, and their handler takes this same
      // lock.
      std::lock_guard guard(lock_);
      window = window_;
    }
    if (window != nullptr) *answer = request(window);
  });
  // After a timeout the job may still run later, so a false result means "not confirmed", not "not
  // done".
  return ran ? *answer : fallback;
}

bool GtkOverlayWindow::exists() const {
  std::lock_guard guard(lock_);
  return window_ != nullptr;
}

void GtkOverlayWindow::apply_input_shape() {
  GtkWindow* window = nullptr;
  bool ignore = false;
  {
    std::lock_guard guard(lock_);
    window = window_;
    ignore = ignore_cursor_events_;
  }
  if (window == nullptr) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // Not realized yet: the stored flag is applied by the realize handler.
  if (surface == nullptr) return;
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(surface, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    // A null region removes the shape, so the whole window takes input again; an empty region
    // would let every click through.
    gdk_window_input_shape_combine_region(surface, nullptr, 0, 0);
  }
}

bool GtkOverlayWindow::set_ignore_cursor_events(bool ignore) {
  {
    std::lock_guard guard(lock_);
    if (window_ == nullptr) return false;
    // Stored before the job is posted, so the next realize or map applies the choice even if the
    // main thread does not answer in time.
    ignore_cursor_events_ = ignore;
  }
  return on_main(false, [this](GtkWindow*) {
    apply_input_shape();
    return true;
  });
}

bool GtkOverlayWindow::set_always_on_top(bool on_top) {
  return on_main(false, [on_top](GtkWindow* window) {
    gtk_window_set_keep_above(window, on_top);
    return true;
  });
}

bool GtkOverlayWindow::show() {
  return on_main(false, [](GtkWindow* window) {
    gtk_widget_show(GTK_WIDGET(window));
    return true;
  });
}

std::optional<MonitorInfo> GtkOverlayWindow::current_monitor() const {
  return on_main(std::optional<MonitorInfo>(), [](GtkWindow* window) -> std::optional<MonitorInfo> {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // Needs a realized window, unlike primary_monitor, which only needs the widget's display.
    if (surface == nullptr) return std::nullopt;
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
    if (monitor == nullptr) return std::nullopt;
    return monitor_info(monitor);
  });
}

std::optional<MonitorInfo> GtkOverlayWindow::primary_monitor() const {
  return on_main(std::optional<MonitorInfo>(), [](GtkWindow* window) -> std::optional<MonitorInfo> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) return std::nullopt;
    return monitor_info(monitor);
  });
}

bool GtkOverlayWindow::set_size(double width, double height) {
  const bool fixed = fixed_size_;
  return on_main(false, [width, height, fixed](GtkWindow* window) {
    const int w = rounded(width);
    const int h = rounded(height);
    // Checked after rounding, so a width of 0.4 is refused as 0.
    if (w <= 0 || h <= 0) return false;
    // The hints move before the resize; with the old equal minimum and maximum, GTK would clamp
    // the new size back to the old one.
    if (fixed) {
      GdkGeometry geometry{};
      geometry.min_width = geometry.max_width = w;
      geometry.min_height = geometry.max_height = h;
      gtk_window_set_geometry_hints(
          window, nullptr, &geometry,
          static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(window, w, h);
    return true;
  });
}

bool GtkOverlayWindow::set_position(double x, double y) {
  return on_main(false, [x, y](GtkWindow* window) {
    // These are application pixels, while outer_rect answers in device pixels: at scale 2, a move
    // to (100, 50) corresponds to (200, 100) there.
    gtk_window_move(window, rounded(x), rounded(y));
    return true;
  });
}

std::optional<PhysicalRect> GtkOverlayWindow::outer_rect() const {
  std::lock_guard guard(lock_);
  return rect_;
}

Display* GtkOverlayWindow::pointer_display() const {
  if (pointer_display_ != nullptr || pointer_display_failed_) return pointer_display_;
  pointer_display_ = XOpenDisplay(nullptr);
  // A failed open is remembered, so later questions do not try to connect again each time.
  pointer_display_failed_ = pointer_display_ == nullptr;
  if (pointer_display_ == nullptr) return nullptr;
  // Raw motion comes from every pointer device wherever the pointer is, and, to a client of
  // XInput 2.2 or later, also while another client holds a grab (a 2.0 client gets none then, and
  // the watch would only look again at its idle recheck). A server without XInput 2 leaves the
  // hover watch asking on every round.
  int opcode = 0, first_event = 0, first_error = 0;
  int major = 2, minor = 2;
  if (XQueryExtension(pointer_display_, "XInputExtension", &opcode, &first_event, &first_error) &&
      XIQueryVersion(pointer_display_, &major, &minor) == Success) {
    unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    // Raw events are delivered only to selections on a root window.
    motion_watched_ =
        XISelectEvents(pointer_display_, DefaultRootWindow(pointer_display_), &mask, 1) == Success;
    // Xlib buffers requests; without the flush the selection could still be unsent when the watch
    // goes to sleep in poll.
    XFlush(pointer_display_);
  }
  return pointer_display_;
}

bool GtkOverlayWindow::take_pointer_events() const {
  bool any = false;
  while (XPending(pointer_display_) > 0) {
    XEvent event;
    XNextEvent(pointer_display_, &event);  // a raw motion's data is freed by the next call
    any = true;
  }
  return any;
}

std::optional<PhysicalPoint> GtkOverlayWindow::cursor_position() const {
  if (!exists()) return std::nullopt;
  std::lock_guard guard(pointer_lock_);
  Display* display = pointer_display();
  if (display == nullptr) return std::nullopt;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
  unsigned int buttons = 0;
  // The X server's coordinates are device pixels, as the rectangle above is.
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y,
                     &window_x, &window_y, &buttons)) {
    // False means the pointer is on another X screen, where these coordinates would have no
    // meaning.
    return std::nullopt;
  }
  return PhysicalPoint{root_x, root_y};
}

void GtkOverlayWindow::wait_for_pointer_or_window_change(std::chrono::milliseconds limit) const {
  int connection = -1;
  {
    std::lock_guard guard(pointer_lock_);
    Display* display = pointer_display();
    if (display == nullptr || !motion_watched_ || window_change_fd_ < 0) return;
    // A move that came in since the last question: ask again at once.
    if (take_pointer_events()) return;
    connection = ConnectionNumber(display);
  }
  // The lock is not held while waiting: a question from another thread goes ahead meanwhile.
  pollfd fds[2] = {{connection, POLLIN, 0}, {window_change_fd_, POLLIN, 0}};
  ::poll(fds, 2, static_cast<int>(limit.count()));
  std::uint64_t changes = 0;
  // Resets the counter so the same change does not end the next wait. The descriptor is
  // non-blocking, so with nothing written the read fails at once.
  [[maybe_unused]] const ssize_t taken = ::read(window_change_fd_, &changes, sizeof changes);
  std::lock_guard guard(pointer_lock_);
  // The caller's next question covers these moves; left queued, they would end the following wait
  // immediately.
  take_pointer_events();
}

}  // namespace vo
