// The status pill as the program draws it: the shell's own pill window with the embedded page, on
// a desktop of the test's own with a compositor, read back pixel by pixel (with alpha) from the X
// server while the core's overlay changes walk it through a dictation and a failed one. Whatever
// a change hides must leave the screen, and around what is shown the window stays clear. Without
// a compositor, the screen itself is read: around what the pill draws, the desktop shows.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/gtk/gtk_desktop_shell.h"
#include "shell/embedded_page.h"
#include "shell/window_specs.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/private_desktop.h"
#include "support/private_x_server.h"

// Last: Xlib's macros (None, Status, Bool, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

// Fontconfig and JavaScriptCore keep caches, and libdbus the accessibility bridge's connection,
// for the life of the process; LeakSanitizer would report them at exit. GDK keeps copies of the
// areas it last painted in a window, and drops, without freeing them, those of a window that
// another client destroyed. They are theirs, not ours (this program copies no region).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libdbus-1.so\n"
         "leak:cairo_region_copy\nleak:pixman_region32_copy\n";
}

namespace vo::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A rectangle in window pixels: left, top, right, bottom (right and bottom excluded).
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;

  Box grown(int by) const { return {left - by, top - by, right + by, bottom + by}; }
  bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// What the page says it shows: the pill's phase, the boxes of its chip and hint rows, its mark.
struct Shown {
  std::string phase;
  std::vector<Box> rows;
  Box mark;
};

// One screenshot of the window: 32-bit pixels, alpha in the top byte.
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;

  unsigned alpha(int x, int y) const { return (pixels[y * width + x] >> 24) & 0xff; }
};

constexpr const char* kShownScript = R"JS((() => {
  const pill = document.querySelector("[data-testid=pill]");
  const mark = document.querySelector("[data-testid=pill-mark]");
  if (!pill || !mark) return "null";
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)];
  };
  const rows = [...document.querySelectorAll("[data-testid=pill-chip], [data-testid=pill-hint]")];
  return JSON.stringify({ phase: pill.dataset.phase, rows: rows.map(box), mark: box(mark) });
})())JS";

// The mark's shadow reaches this far beyond its circle; the rows are drawn within a pixel of
// their boxes.
constexpr int kMarkShadow = 10;
constexpr int kRowEdge = 1;

class PillWindow {
 public:
  PillWindow(GtkDesktopShell& shell, std::string display) : shell_(shell) {
    x_ = XOpenDisplay(display.c_str());
    shell_.main_thread()->post_and_wait([this] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* l = toplevels; l != nullptr; l = l->next) {
        auto* window = GTK_WINDOW(l->data);
        if (gtk_widget_get_visual(GTK_WIDGET(window)) !=
            gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)))) {
          continue;
        }
        window_ = window;
        view_ = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
      }
      g_list_free(toplevels);
    });
  }
  ~PillWindow() {
    if (x_ != nullptr) XCloseDisplay(x_);
  }

  bool found() const { return x_ != nullptr && view_ != nullptr; }

  // The window's X window while it is mapped.
  std::optional<unsigned long> x_window() {
    std::optional<unsigned long> id;
    shell_.main_thread()->post_and_wait([&] {
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
      if (window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        id = GDK_WINDOW_XID(window);
      }
    });
    return id;
  }

  std::optional<Shot> shot() {
    const auto id = x_window();
    if (!id) return std::nullopt;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x_, *id, &attributes) == 0 || attributes.depth != 32) {
      return std::nullopt;
    }
    XImage* image =
        XGetImage(x_, *id, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Shot shot{attributes.width, attributes.height, {}};
    shot.pixels.reserve(static_cast<std::size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) shot.pixels.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return shot;
  }

  // Where the window's top-left pixel is on the screen.
  std::optional<std::pair<int, int>> screen_origin() {
    const auto id = x_window();
    if (!id) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(x_, *id, DefaultRootWindow(x_), 0, 0, &x, &y, &child)) {
      return std::nullopt;
    }
    return std::pair{x, y};
  }

  // Whether the window has a bounding shape (as xwininfo reports it); none when it cannot tell.
  std::optional<bool> shaped(const std::string& display) {
    const auto id = x_window();
    if (!id) return std::nullopt;
    auto info =
        run_program({"xwininfo", "-display", display, "-shape", "-id", std::to_string(*id)});
    if (!info || info->status != 0) return std::nullopt;
    return info->output.find("No window shape defined") == std::string::npos;
  }

  // Destroys the window's X window from the test's own connection, as another client (xkill, a
  // window manager that closes hard) does; the X window destroyed, none when none was mapped.
  std::optional<unsigned long> destroy_x_window() {
    const auto id = x_window();
    if (!id) return std::nullopt;
    XDestroyWindow(x_, *id);
    XSync(x_, False);
    return id;
  }

  // As destroy_x_window, while GDK has requests on the window under way: all of it on the main
  // thread, so that GDK hears of the loss only after the server has failed them, as when another
  // client destroys a window while it is being drawn. None when no window was mapped.
  std::optional<unsigned long> destroy_x_window_under_requests(const std::string& display) {
    std::optional<unsigned long> id;
    shell_.main_thread()->post_and_wait([&] {
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
      if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
      Display* other = XOpenDisplay(display.c_str());
      if (other == nullptr) return;
      id = GDK_WINDOW_XID(window);
      XDestroyWindow(other, *id);
      XSync(other, False);
      XCloseDisplay(other);
      // What GDK asks of a window it shows and draws: to raise it, a cursor, a pixmap to draw in.
      gdk_window_raise(window);
      GdkCursor* cursor = gdk_cursor_new_for_display(gdk_window_get_display(window), GDK_HAND2);
      gdk_window_set_cursor(window, cursor);
      g_object_unref(cursor);
      cairo_surface_destroy(
          gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, 8, 8));
      gdk_display_flush(gdk_window_get_display(window));
    });
    return id;
  }

  // What the page shows now; none before its pill is there.
  std::optional<Shown> shown() {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto text = answer->get_future();
    shell_.main_thread()->post([this, answer] {
      webkit_web_view_evaluate_javascript(
          view_, kShownScript, -1, nullptr, nullptr, nullptr,
          [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* promise = static_cast<std::shared_ptr<std::promise<std::string>>*>(data);
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            std::string out = "null";
            if (value != nullptr && jsc_value_is_string(value)) {
              gchar* s = jsc_value_to_string(value);
              out = s;
              g_free(s);
            }
            if (value != nullptr) g_object_unref(value);
            (*promise)->set_value(out);
            delete promise;
          },
          new std::shared_ptr<std::promise<std::string>>(answer));
    });
    if (text.wait_for(5s) != std::future_status::ready) return std::nullopt;
    const auto parsed = json::parse(text.get(), nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto box = [](const json& b) { return Box{b[0], b[1], b[2], b[3]}; };
    Shown shown{parsed.value("phase", std::string()), {}, box(parsed["mark"])};
    for (const auto& row : parsed["rows"]) shown.rows.push_back(box(row));
    return shown;
  }

 private:
  GtkDesktopShell& shell_;
  Display* x_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// The pixels that are not clear although nothing shown covers them, and the shown boxes with no
// pixel drawn: empty both when the screenshot is the page's picture.
struct Verdict {
  int stray = 0;
  Box stray_bounds{1 << 20, 1 << 20, -1, -1};
  int blank_boxes = 0;

  bool clean() const { return stray == 0 && blank_boxes == 0; }
};

Verdict judge(const Shot& shot, const std::vector<Box>& drawn, const Box& mark) {
  Verdict verdict;
  std::vector<Box> allowed;
  for (const auto& row : drawn) allowed.push_back(row.grown(kRowEdge));
  allowed.push_back(mark.grown(kMarkShadow));
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.alpha(x, y) == 0) continue;
      bool covered = false;
      for (const auto& box : allowed) covered = covered || box.holds(x, y);
      if (covered) continue;
      ++verdict.stray;
      Box& b = verdict.stray_bounds;
      b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1),
           std::max(b.bottom, y + 1)};
    }
  }
  std::vector<Box> boxes = drawn;
  boxes.push_back(mark);
  for (const auto& box : boxes) {
    int opaque = 0;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, shot.height); ++y) {
      for (int x = std::max(box.left, 0); x < std::min(box.right, shot.width); ++x) {
        if (shot.alpha(x, y) == 0xff) ++opaque;
      }
    }
    if (opaque == 0) ++verdict.blank_boxes;
  }
  return verdict;
}

std::string describe(const Verdict& v) {
  const Box& b = v.stray_bounds;
  return std::to_string(v.stray) + " pixels drawn where nothing is shown (within x " +
         std::to_string(b.left) + ".." + std::to_string(b.right) + ", y " + std::to_string(b.top) +
         ".." + std::to_string(b.bottom) + "), " + std::to_string(v.blank_boxes) +
         " shown boxes left undrawn";
}

// Keeps the screenshot of a failure as a PAM file (RGBA) in the temporary folder; its path.
std::filesystem::path keep(const Shot& shot, const std::string& name) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("vo-pill-" + std::to_string(::getpid()) + "-" + name + ".pam");
  std::ofstream out(file, std::ios::binary);
  out << "P7\nWIDTH " << shot.width << "\nHEIGHT " << shot.height
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (const auto p : shot.pixels) {
    const char rgba[4] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff),
                          static_cast<char>(p & 0xff), static_cast<char>((p >> 24) & 0xff)};
    out.write(rgba, 4);
  }
  return file;
}

// The program's two windows with the embedded page; the core answers the pill's overlay question
// with "idle". None when the page is not embedded.
std::optional<DesktopSpec> pill_desktop_spec() {
  DesktopSpec spec;
  spec.assets = [](std::string_view path) { return find_page_asset(embedded_page_files(), path); };
  const auto index = find_page_asset(embedded_page_files(), kPageEntryPath);
  if (!index) return std::nullopt;
  spec.content_security_policy = page_content_security_policy(index->bytes);
  // Both windows, as the program makes them: the pill's page runs in the main window's process.
  spec.windows = app_window_specs();
  spec.handlers.on_command = [](std::string_view label, std::string command, std::string,
                                PageReply reply) {
    if (label != "overlay") return reply(fail("Command " + command + " not found"));
    if (command == "get_overlay")
      return reply(R"({"phase":"idle","message":"","recordSource":null})");
    reply(fail("Command " + command + " not found"));  // get_config: the pill keeps its defaults
  };
  return spec;
}

// GTK and the page's process open the test's own desktop.
void open_gtk_on(const PrivateDesktop& desktop) {
  ASSERT_TRUE(desktop.running()) << "the test's X server or its window manager could not start";
  ASSERT_EQ(gdk_display_get_default(), nullptr) << "GTK already runs on another display";
  ::setenv("DISPLAY", desktop.display().c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
}

// Opens the program's windows on the desktop GTK runs on, and runs `checks` with the pill's window
// on a thread of their own while the shell's loop runs on this one; the loop ends after them.
void check_pill(const PrivateDesktop& desktop,
                const std::function<void(GtkDesktopShell&, PillWindow&)>& checks) {
  auto spec = pill_desktop_spec();
  ASSERT_TRUE(spec) << "the page is not embedded";
  auto opened = GtkDesktopShell::open(std::move(*spec));
  ASSERT_TRUE(opened) << opened.error();
  auto& shell = **opened;
  std::thread thread([&] {
    PillWindow pill(shell, desktop.display());
    [&] {
      ASSERT_TRUE(pill.found());
      checks(shell, pill);
    }();
    shell.main_thread()->post([&shell] { shell.windows()->exit(0); });
  });
  const int code = shell.run(nullptr);
  thread.join();
  EXPECT_EQ(code, 0);
}

TEST(PillWindow, EachPhaseIsDrawnAloneOnAClearWindowFromTheFirstScreenshotOn) {
  if (!test_services_running())
    GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";
  PrivateDesktop desktop("1280x800x24", /*compositor=*/true);
  ASSERT_NO_FATAL_FAILURE(open_gtk_on(desktop));

  int width = 0, height = 0;
  for (const auto& window : app_window_specs()) {
    if (window.transparent) width = window.width, height = window.height;
  }
  ASSERT_GT(width, 0) << "no transparent window";

  check_pill(desktop, [&](GtkDesktopShell& shell, PillWindow& pill) {
    // The first picture the page paints (its mark at the bottom centre, 36 px, 4 px above the
    // window's edge, stands out from the window's corner) is already clear around the mark.
    // Before it the window holds what the X server copied in from below when it was mapped.
    const Box mark_area{width / 2 - 18, height - 40, width / 2 + 18, height - 4};
    std::optional<Shot> first;
    const bool painted = eventually(
        [&] {
          first = pill.shot();
          return first && first->pixels[(first->height - 22) * first->width + first->width / 2] !=
                              first->pixels[0];
        },
        30s, 0ms);
    ASSERT_TRUE(painted) << "the pill's page painted nothing within 30 s";
    if (const Verdict v = judge(*first, {}, mark_area); !v.clean()) {
      ADD_FAILURE() << "the first picture: " << describe(v) << "; kept in "
                    << keep(*first, "first");
    }

    struct Step {
      const char* overlay;
      const char* phase;
      std::size_t rows;  // chip and hints shown
    };
    const Step steps[] = {
        {R"({"phase":"idle","message":"","recordSource":null})", "idle", 0},
        {R"({"phase":"recording","message":"Release Ctrl+Win to stop · Space locks hands-free","recordSource":"ptt"})",
         "recording", 2},
        {R"({"phase":"processing","message":"Transcribing…","recordSource":null})", "processing",
         2},
        {R"({"phase":"done","message":"","recordSource":null})", "done", 2},
        {R"({"phase":"idle","message":"Idle","recordSource":null})", "idle", 0},
        {R"({"phase":"recording","message":"Hands-free · Ctrl+Win+Space to stop","recordSource":"handsfree"})",
         "recording", 2},
        {R"({"phase":"processing","message":"Transcribing…","recordSource":null})", "processing",
         2},
        {R"({"phase":"error","message":"Could not reach OpenAI","recordSource":null})", "error", 1},
        {R"({"phase":"idle","message":"Idle","recordSource":null})", "idle", 0},
    };
    int n = 0;
    for (const auto& step : steps) {
      ++n;
      SCOPED_TRACE(std::string("step ") + std::to_string(n) + ": " + step.phase);
      shell.events()->emit("velmora-ondrel://overlay", step.overlay);
      std::optional<Shot> last;
      Verdict verdict;
      std::optional<Shown> seen;
      // The page draws the change a few frames later; a stale picture never clears.
      const bool clean = eventually(
          [&] {
            seen = pill.shown();
            if (!seen || seen->phase != step.phase) return false;
            last = pill.shot();
            if (!last) return false;
            verdict = judge(*last, seen->rows, seen->mark);
            return verdict.clean();
          },
          5s, 20ms);
      ASSERT_TRUE(seen && seen->phase == step.phase) << "the page did not take the change";
      EXPECT_EQ(seen->rows.size(), step.rows);
      if (!clean && last) {
        std::string boxes;
        for (const auto& b : seen->rows) {
          boxes += " [" + std::to_string(b.left) + "," + std::to_string(b.top) + "–" +
                   std::to_string(b.right) + "," + std::to_string(b.bottom) + ")";
        }
        ADD_FAILURE() << describe(verdict) << "; shown rows:" << boxes << "; kept in "
                      << keep(*last, "step" + std::to_string(n));
      }
    }
  });
}

// The screen as the X server shows it: the root window's pixels (without a compositing manager
// the windows' own, with one what the compositing manager painted).
class Screen {
 public:
  explicit Screen(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (x_ != nullptr) XCloseDisplay(x_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool open() const { return x_ != nullptr; }

  // The desktop's background: one colour, as a user's plain wallpaper.
  void paint_background(unsigned long rgb) {
    XSetWindowBackground(x_, DefaultRootWindow(x_), rgb);
    XClearWindow(x_, DefaultRootWindow(x_));
    XSync(x_, False);
  }

  // Maps a window of another colour over the rectangle and takes it away again, so that what
  // lies below it is drawn anew.
  void cover_for_a_moment(int x, int y, int width, int height) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xaa6633;
    const ::Window cover =
        XCreateWindow(x_, DefaultRootWindow(x_), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(x_, cover);
    XSync(x_, False);
    XDestroyWindow(x_, cover);
    XSync(x_, False);
  }

  // The colour (0xRRGGBB) at each point.
  std::vector<unsigned long> colours(const std::vector<std::pair<int, int>>& points) {
    std::vector<unsigned long> out;
    for (const auto& [x, y] : points) {
      XImage* image = XGetImage(x_, DefaultRootWindow(x_), x, y, 1, 1, AllPlanes, ZPixmap);
      out.push_back(image != nullptr ? XGetPixel(image, 0, 0) & 0xffffff : 0x1000000);
      if (image != nullptr) XDestroyImage(image);
    }
    return out;
  }

 private:
  Display* x_ = nullptr;
};

std::string hex(const std::vector<unsigned long>& colours) {
  std::string text;
  for (const auto colour : colours) {
    char part[16];
    std::snprintf(part, sizeof part, " %06lx", colour);
    text += part;
  }
  return text;
}

// Waits for the pill's page to come up: where its window is on the screen, and what it draws.
bool wait_for_page(PillWindow& pill, std::optional<std::pair<int, int>>& origin,
                   std::optional<Shown>& seen) {
  return eventually(
      [&] {
        origin = pill.screen_origin();
        seen = pill.shown();
        return origin && seen;
      },
      30s);
}

// The screen points of the window's parts the idle page leaves empty, for a window whose top-left
// pixel is at (left, top): its corners, beside the mark (past its shadow) and above it, where the
// hover stack's rows would be.
std::vector<std::pair<int, int>> empty_parts(int left, int top, const Box& mark) {
  const auto at = [&](int x, int y) { return std::pair{left + x, top + y}; };
  return {at(1, 1),
          at(238, 1),
          at(1, 134),
          at(238, 134),
          at(mark.left - kMarkShadow - 4, (mark.top + mark.bottom) / 2),
          at(mark.right + kMarkShadow + 4, (mark.top + mark.bottom) / 2),
          at((mark.left + mark.right) / 2, mark.top - 30)};
}

TEST(PillWindow, WithoutACompositorOnlyWhatThePageDrawsCoversTheDesktop) {
  if (!test_services_running())
    GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";
  PrivateDesktop desktop("1280x800x24", /*compositor=*/false);
  ASSERT_NO_FATAL_FAILURE(open_gtk_on(desktop));
  constexpr unsigned long kDesktop = 0x3366aa;
  Screen screen(desktop.display());
  ASSERT_TRUE(screen.open());
  screen.paint_background(kDesktop);

  check_pill(desktop, [&](GtkDesktopShell& shell, PillWindow& pill) {
    std::optional<std::pair<int, int>> origin;
    std::optional<Shown> seen;
    ASSERT_TRUE(wait_for_page(pill, origin, seen)) << "the pill's page did not come up";
    const auto [left, top] = *origin;
    const auto at = [&](int x, int y) { return std::pair{left + x, top + y}; };
    const auto centre = [&](const Box& b) {
      return at((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    };
    const Box mark = seen->mark;
    const std::vector<std::pair<int, int>> empty = empty_parts(left, top, mark);
    const std::vector<unsigned long> desktop_everywhere(empty.size(), kDesktop);

    // The desktop shows around the mark, and the mark is drawn (not black, not clear).
    std::vector<unsigned long> around, drawn;
    const auto desktop_around_mark = [&] {
      around = screen.colours(empty);
      drawn = screen.colours({centre(mark)});
      return around == desktop_everywhere && drawn[0] != kDesktop && drawn[0] != 0;
    };

    // Idle.
    EXPECT_TRUE(eventually(desktop_around_mark, 30s))
        << "around the mark:" << hex(around) << "; the mark:" << hex(drawn);
    EXPECT_EQ(pill.shaped(desktop.display()), true);

    // Hovered: the chip and the hint are drawn; between and beside them the desktop shows.
    shell.events()->emit_to("overlay", "velmora-ondrel://overlay-hover", "true");
    std::vector<unsigned long> rows, beside;
    EXPECT_TRUE(eventually(
        [&] {
          seen = pill.shown();
          if (!seen || seen->rows.size() != 2) return false;
          rows = screen.colours({centre(seen->rows[0]), centre(seen->rows[1])});
          beside = screen.colours(
              {at(1, (seen->rows[0].top + seen->rows[0].bottom) / 2),
               at(seen->rows[0].right + 6, (seen->rows[0].top + seen->rows[0].bottom) / 2),
               at((seen->rows[0].left + seen->rows[0].right) / 2, seen->rows[0].top - 6)});
          return rows[0] != kDesktop && rows[0] != 0 && rows[1] != kDesktop &&
                 beside == std::vector<unsigned long>(3, kDesktop);
        },
        10s))
        << "the rows:" << hex(rows) << "; beside them:" << hex(beside);
    const auto row_centres = std::vector{centre(seen->rows[0]), centre(seen->rows[1])};

    // The stack hidden again: its rows' places show the desktop.
    shell.events()->emit_to("overlay", "velmora-ondrel://overlay-hover", "false");
    EXPECT_TRUE(eventually(
        [&] {
          rows = screen.colours(row_centres);
          return rows == std::vector<unsigned long>(2, kDesktop);
        },
        10s))
        << "where the rows were:" << hex(rows);

    // A compositing manager comes: the window loses its shape, and the compositing manager
    // blends its clear parts with the desktop (which it paints in a colour of its own).
    ASSERT_TRUE(desktop.start_compositor());
    std::vector<unsigned long> outside;
    EXPECT_TRUE(eventually(
        [&] {
          if (pill.shaped(desktop.display()) != false) return false;
          around = screen.colours(empty);
          outside = screen.colours({at(-20, 60)});
          drawn = screen.colours({centre(mark)});
          return around == std::vector<unsigned long>(empty.size(), outside[0]) &&
                 drawn[0] != outside[0] && drawn[0] != 0;
        },
        20s))
        << "around the mark:" << hex(around) << "; outside:" << hex(outside)
        << "; the mark:" << hex(drawn);

    // It goes: the shape is back, and the desktop still shows around the mark.
    desktop.stop_compositor();
    EXPECT_TRUE(eventually(
        [&] { return pill.shaped(desktop.display()) == true && desktop_around_mark(); }, 20s))
        << "around the mark:" << hex(around) << "; the mark:" << hex(drawn);
  });
}

// Another client destroys the pill's X window: the pill is back at once in a new X window (nothing
// else shows it here, as the program's periodic refresh would seconds later). Without a
// compositing manager it is shaped again to what its page draws: when a window that lay over it
// goes, the desktop shows around the mark, where an unshaped window is drawn black. With one,
// the compositing manager blends its clear parts with the desktop.
TEST(PillWindow, ItsXWindowDestroyedByAnotherClientComesBackShapedAsBefore) {
  if (!test_services_running())
    GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";
  PrivateDesktop desktop("1280x800x24", /*compositor=*/false);
  ASSERT_NO_FATAL_FAILURE(open_gtk_on(desktop));
  constexpr unsigned long kDesktop = 0x3366aa;
  Screen screen(desktop.display());
  ASSERT_TRUE(screen.open());
  screen.paint_background(kDesktop);

  check_pill(desktop, [&](GtkDesktopShell&, PillWindow& pill) {
    std::optional<std::pair<int, int>> origin;
    std::optional<Shown> seen;
    ASSERT_TRUE(wait_for_page(pill, origin, seen)) << "the pill's page did not come up";
    const Box mark = seen->mark;
    std::vector<unsigned long> around, drawn, outside;
    // Where the window is now: the colours around the mark, the mark's, and the desktop's beside
    // the window.
    const auto look = [&] {
      origin = pill.screen_origin();
      if (!origin) return false;
      const auto [left, top] = *origin;
      around = screen.colours(empty_parts(left, top, mark));
      drawn = screen.colours(
          {{left + (mark.left + mark.right) / 2, top + (mark.top + mark.bottom) / 2}});
      outside = screen.colours({{left - 20, top + 60}});
      return true;
    };
    // The mark drawn, and around it the colour the screen shows beside the window.
    const auto desktop_around_mark = [&] {
      return look() && around == std::vector<unsigned long>(around.size(), outside[0]) &&
             drawn[0] != outside[0] && drawn[0] != 0;
    };
    const auto comes_back = [&](unsigned long lost) {
      return eventually([&] {
        const auto window = pill.x_window();
        return window && *window != lost;
      });
    };
    ASSERT_TRUE(eventually(desktop_around_mark, 30s))
        << "before: around the mark:" << hex(around) << "; the mark:" << hex(drawn);

    const auto lost = pill.destroy_x_window();
    ASSERT_TRUE(lost);
    ASSERT_TRUE(comes_back(*lost)) << "the pill did not come back";
    ASSERT_TRUE(eventually([&] { return look() && drawn[0] != kDesktop && drawn[0] != 0; }))
        << "the mark was not drawn again";
    ASSERT_TRUE(look());
    screen.cover_for_a_moment(origin->first, origin->second, 240, 136);
    EXPECT_TRUE(eventually([&] { return desktop_around_mark() && outside[0] == kDesktop; }))
        << "around the mark:" << hex(around) << "; the mark:" << hex(drawn);
    EXPECT_EQ(pill.shaped(desktop.display()), true);

    // With a compositing manager: back again, unshaped and blended.
    ASSERT_TRUE(desktop.start_compositor());
    ASSERT_TRUE(eventually([&] { return pill.shaped(desktop.display()) == false; }));
    const auto lost_again = pill.destroy_x_window();
    ASSERT_TRUE(lost_again);
    ASSERT_TRUE(comes_back(*lost_again)) << "the pill did not come back with a compositor";
    EXPECT_TRUE(eventually(desktop_around_mark))
        << "around the mark:" << hex(around) << "; outside:" << hex(outside)
        << "; the mark:" << hex(drawn);
    EXPECT_EQ(pill.shaped(desktop.display()), false);
  });
}

// Another client destroys the pill's X window while GDK has requests on it under way: the server
// fails them after the loss, and GDK, which ends the process on an error it did not expect, is
// not told of them. The pill is back at once.
TEST(PillWindow, RequestsUnderWayOnItsXWindowWhenAnotherClientDestroysItEndNothing) {
  if (!test_services_running())
    GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";
  PrivateDesktop desktop("1280x800x24", /*compositor=*/true);
  ASSERT_NO_FATAL_FAILURE(open_gtk_on(desktop));

  check_pill(desktop, [&](GtkDesktopShell&, PillWindow& pill) {
    ASSERT_TRUE(eventually([&] { return pill.shown().has_value(); }, 30s))
        << "the pill's page did not come up";
    const auto lost = pill.destroy_x_window_under_requests(desktop.display());
    ASSERT_TRUE(lost);
    EXPECT_TRUE(eventually([&] {
      const auto window = pill.x_window();
      return window && *window != *lost;
    })) << "the pill did not come back";
  });
}

}  // namespace
}  // namespace vo::test
