// The real program on a desktop of its own (Xvfb, openbox, xcompmgr, on the test session's D-Bus),
// so that its shortcuts and windows never meet the other desktop tests: started with data,
// runtime and configuration folders of its own and the fake transcription service as its OpenAI
// address, then driven as a user would: through the tray's menu (over D-Bus, as a StatusNotifier
// host does), the window manager and the pointer. A test script in the page reports one
// command's round trip through the real dispatcher in each window.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/fake_openai_service.h"
#include "support/private_desktop.h"
#include "support/private_x_server.h"
#include "support/program_home.h"
#include "support/text_field_window.h"
#include "support/text_lines.h"
#include "support/watched_program.h"
#include "support/window_close_request.h"

// Last: Xlib's macros (None, Status, Bool, ...) would break the headers above.
#include <X11/Xlib.h>

namespace vo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProbeScript = R"JS(
window.addEventListener("load", async () => {
  try {
    alert("get_status " + (await window.__velmoraHost.invoke("get_status", "{}")));
  } catch (e) {
    alert("get_status failed " + e);
  }
});
)JS";

// The program with standard output and error read line by line on a thread of its own.
class RunningShell : public WatchedProgram {
 public:
  RunningShell(const std::vector<std::string>& env, const std::vector<std::string>& args = {})
      : WatchedProgram(ChildProcess::start(built_program_command(args), env)) {}

  std::optional<int> wait(std::chrono::milliseconds limit) { return wait_for_exit(limit); }
};

// The X display of the test's own desktop, for the tools it runs.
std::string test_display;

std::string tool(const std::vector<std::string>& argv) {
  std::vector<std::string> command{"env", "DISPLAY=" + test_display};
  command.insert(command.end(), argv.begin(), argv.end());
  auto result = run_program(command, {}, 10s);
  return result && result->status == 0 ? result->output : std::string();
}

// The program's windows titled "Velmora Ondrel", mapped ones only when `visible`.
std::vector<std::string> program_windows(pid_t pid, bool visible) {
  std::vector<std::string> argv{"xdotool",           "search", "--all",           "--pid",
                                std::to_string(pid), "--name", "^Velmora Ondrel$"};
  if (visible) argv.insert(argv.begin() + 2, "--onlyvisible");
  return split_lines(tool(argv));
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> geometry(const std::string& window) {
  Geometry g;
  bool any = false;
  for (const auto& line : split_lines(tool({"xdotool", "getwindowgeometry", "--shell", window}))) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value, any = true;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return any ? std::optional<Geometry>(g) : std::nullopt;
}

// The mapped window of that size; empty when there is none (yet).
std::string window_of_size(pid_t pid, int width, int height) {
  for (const auto& window : program_windows(pid, true)) {
    const auto g = geometry(window);
    if (g && g->width == width && g->height == height) return window;
  }
  return {};
}

// A screenshot of the window that is not one flat colour.
bool window_shows_something(const std::string& window, const std::filesystem::path& file) {
  if (tool({"import", "-window", window, file.string()}).empty() &&
      !std::filesystem::exists(file)) {
    return false;
  }
  const std::string deviation =
      tool({"convert", file.string(), "-format", "%[fx:standard_deviation]", "info:"});
  return !deviation.empty() && std::stod(deviation) > 0.01;
}

// Destroys the window's X window from a connection of the test's own, as another client (or a
// window manager that closes hard) may.
bool destroy_window(const std::string& window) {
  Display* display = XOpenDisplay(test_display.c_str());
  if (display == nullptr) return false;
  XDestroyWindow(display, std::stoul(window));
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

// The program's tray menu as a StatusNotifier host reaches it: the dbusmenu object of the
// indicator "main" on the program's own connection to the session bus.
class TrayMenuClient {
 public:
  explicit TrayMenuClient(pid_t pid) : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    if (bus_ == nullptr) return;
    GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", nullptr);
    if (names == nullptr) return;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    for (const gchar* name = nullptr; g_variant_iter_loop(iter, "&s", &name);) {
      if (name[0] != ':') continue;
      GVariant* owner =
          call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "GetConnectionUnixProcessID", g_variant_new("(s)", name));
      if (owner == nullptr) continue;
      guint32 owner_pid = 0;
      g_variant_get(owner, "(u)", &owner_pid);
      g_variant_unref(owner);
      if (static_cast<pid_t>(owner_pid) != pid) continue;
      GVariant* layout = call(name, kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new_parsed("(0, -1, @as [])"));
      if (layout == nullptr) continue;
      destination_ = name;
      g_variant_unref(layout);
      break;
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  ~TrayMenuClient() {
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  bool found() const { return !destination_.empty(); }

  // The top-level items: id and label, in menu order.
  std::vector<std::pair<int, std::string>> items() {
    std::vector<std::pair<int, std::string>> out;
    GVariant* layout = call(destination_.c_str(), kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new_parsed("(0, -1, @as [])"));
    if (layout == nullptr) return out;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* item = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* properties = nullptr;
      g_variant_get_child(item, 0, "i", &id);
      properties = g_variant_get_child_value(item, 1);
      const gchar* label = nullptr;
      if (g_variant_lookup(properties, "label", "&s", &label) && label != nullptr) {
        out.emplace_back(id, label);
      }
      g_variant_unref(properties);
      g_variant_unref(item);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    return out;
  }

  bool click(const std::string& label) {
    for (const auto& [id, text] : items()) {
      if (text != label) continue;
      GVariant* done = call(destination_.c_str(), kMenuPath, "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
      if (done == nullptr) return false;
      g_variant_unref(done);
      return true;
    }
    return false;
  }

 private:
  static constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/main/Menu";

  GVariant* call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters) {
    return g_dbus_connection_call_sync(bus_, destination, path, interface, method, parameters,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }

  GDBusConnection* bus_ = nullptr;
  std::string destination_;
};

TEST(ProgramOnTheDesktop, WindowsTrayPageAndInstanceWorkAsAUserMeetsThem) {
  if (!test_services_running())
    GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";
  PrivateDesktop desktop("1920x1080x24", /*compositor=*/true);
  ASSERT_TRUE(desktop.running()) << "Xvfb, openbox or xcompmgr could not be started";
  test_display = desktop.display();
  FakeOpenAiService openai;
  ProgramHome folders;
  std::ofstream(folders / "probe.js") << kProbeScript;
  // Folders of its own: the single instance and the desktop entries of other programs on this
  // desktop stay apart from this one's.
  const std::vector<std::string> env = folders.env({
      "VELMORA_ONDREL_OPENAI_BASE_URL=" + openai.base_url(),
      "VELMORA_ONDREL_TEST_PAGE_SCRIPT=" + (folders / "probe.js").string(),
      "VELMORA_ONDREL_TRACE_EVENTS=1",
      "GDK_BACKEND=x11",
      "DISPLAY=" + desktop.display(),
  });
  RunningShell program(env);
  ASSERT_TRUE(program.started());
  const pid_t pid = program.pid();

  // One command from each window's page through the real dispatcher.
  EXPECT_TRUE(program.wait_for_line("Velmora Ondrel page main: get_status \"idle\""))
      << program.output();
  EXPECT_TRUE(program.wait_for_line("Velmora Ondrel page overlay: get_status \"idle\""))
      << program.output();

  // The tray's seven items, in order.
  std::optional<TrayMenuClient> tray;
  ASSERT_TRUE(eventually([&] {
    tray.emplace(pid);
    return tray->found();
  })) << program.output();
  std::vector<std::string> labels;
  for (const auto& item : tray->items()) labels.push_back(item.second);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Open Velmora Ondrel", "Show status pill", "History",
                                      "Settings", "Start / Stop hands-free", "Cancel", "Quit"}));

  // The first item opens the main window on the History page.
  const std::size_t before_open = program.line_count();
  ASSERT_TRUE(tray->click("Open Velmora Ondrel"));
  EXPECT_TRUE(program.wait_for_line("event velmora-ondrel://navigate \"history\"", before_open));
  std::string main_window;
  ASSERT_TRUE(eventually([&] { return !(main_window = window_of_size(pid, 960, 680)).empty(); }))
      << tool({"xdotool", "search", "--pid", std::to_string(pid)});
  std::string pill;
  ASSERT_TRUE(eventually([&] { return !(pill = window_of_size(pid, 240, 136)).empty(); }));

  // The pill: above other windows, out of the taskbar, never focused.
  const std::string state = tool({"xprop", "-id", pill, "_NET_WM_STATE", "WM_HINTS"});
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  EXPECT_NE(state.find("Client accepts input or input focus: False"), std::string::npos) << state;

  // Both windows show their page.
  EXPECT_TRUE(
      eventually([&] { return window_shows_something(main_window, folders / "main.png"); }));
  EXPECT_TRUE(eventually([&] { return window_shows_something(pill, folders / "pill.png"); }));

  // The pointer over the pill's bottom-centre square starts a hover; leaving the pill ends it.
  const auto pill_rect = geometry(pill);
  ASSERT_TRUE(pill_rect);
  const std::size_t before_hover = program.line_count();
  tool({"xdotool", "mousemove", std::to_string(pill_rect->x + pill_rect->width / 2),
        std::to_string(pill_rect->y + pill_rect->height - 10)});
  const auto hovered =
      program.wait_for_line("event velmora-ondrel://overlay-hover true", before_hover, 10s);
  EXPECT_TRUE(hovered);
  tool({"xdotool", "mousemove", "5", "5"});
  EXPECT_TRUE(program.wait_for_line("event velmora-ondrel://overlay-hover false",
                                    hovered.value_or(before_hover), 10s));

  // A click on the pill reaches the window below it, and the pill never takes the focus.
  TextFieldWindow below({"--title", "vo pill target " + std::to_string(pid)}, desktop.display());
  ASSERT_TRUE(below.ready());
  const auto targets = split_lines(
      tool({"xdotool", "search", "--name", "^vo pill target " + std::to_string(pid) + "$"}));
  ASSERT_FALSE(targets.empty());
  const std::string target = targets.front();
  const auto pill_at = geometry(pill);
  ASSERT_TRUE(pill_at);
  tool({"xdotool", "windowsize", target, "600", "400"});
  tool({"xdotool", "windowmove", target, std::to_string(pill_at->x - 180),
        std::to_string(pill_at->y - 130)});
  tool({"xdotool", "windowmove", main_window, "0", "0"});
  const std::string centre_x = std::to_string(pill_at->x + pill_at->width / 2);
  const std::string centre_y = std::to_string(pill_at->y + pill_at->height / 2);
  bool clicked_through = false;
  // The main window, activated first, lies away from the pill (top left against bottom centre),
  // so the click can only reach the window below the pill or the pill itself. A click the window
  // manager is still busy with is tried again.
  for (int attempt = 0; attempt < 5 && !clicked_through; ++attempt) {
    tool({"xdotool", "windowactivate", "--sync", main_window});
    tool({"xdotool", "mousemove", centre_x, centre_y, "click", "1"});
    clicked_through = eventually(
        [&] {
          return tool({"xdotool", "getactivewindow"}) == target + "\n";
        },
        2s);
  }
  EXPECT_TRUE(clicked_through) << tool({"xdotool", "getmouselocation"});
  tool({"xdotool", "windowactivate", pill});
  std::this_thread::sleep_for(200ms);  // the window manager's answer to the request, if any
  EXPECT_NE(tool({"xdotool", "getactivewindow"}), pill + "\n");

  // Closing the main window hides it; the program goes on.
  ASSERT_TRUE(request_window_close(test_display, main_window));
  EXPECT_TRUE(eventually([&] { return window_of_size(pid, 960, 680).empty(); }));
  EXPECT_FALSE(program.wait(0ms)) << "the program ended on a close request";

  // A second launch hands its link over and ends; the running one shows its main window again
  // and starts the sign-in, which has no pending challenge and says so in a toast.
  const std::size_t before_second = program.line_count();
  {
    RunningShell second(env, {"velmora-ondrel://auth/callback?code=1&challenge=2"});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(10s), 0) << second.output();
  }
  EXPECT_TRUE(eventually([&] { return !window_of_size(pid, 960, 680).empty(); }));
  EXPECT_TRUE(program.wait_for_line("event velmora-ondrel://toast", before_second))
      << program.output();

  // The main window's X window destroyed by another client: the window is gone, and the next
  // "Open" shows the main window with its page again, without a complaint from the toolkit (GTK
  // itself warns while the X window goes).
  std::string shown;
  ASSERT_TRUE(eventually([&] { return !(shown = window_of_size(pid, 960, 680)).empty(); }));
  ASSERT_TRUE(destroy_window(shown));
  EXPECT_TRUE(eventually([&] { return window_of_size(pid, 960, 680).empty(); }));
  EXPECT_TRUE(program.wait_for_line("unexpectedly destroyed", before_second));
  const std::size_t before_reopen = program.line_count();
  ASSERT_TRUE(tray->click("Open Velmora Ondrel")) << program.output();
  std::string reopened;
  EXPECT_TRUE(eventually([&] { return !(reopened = window_of_size(pid, 960, 680)).empty(); }))
      << program.output();
  EXPECT_NE(reopened, shown) << "a new X window";
  EXPECT_TRUE(
      eventually([&] { return window_shows_something(reopened, folders / "reopened.png"); }));
  // Closing it hides it as before, and "Open" brings it back once more.
  ASSERT_TRUE(request_window_close(test_display, reopened));
  EXPECT_TRUE(eventually([&] { return window_of_size(pid, 960, 680).empty(); }));
  ASSERT_TRUE(tray->click("Open Velmora Ondrel"));
  EXPECT_TRUE(eventually([&] { return !window_of_size(pid, 960, 680).empty(); }));
  const auto lines = program.lines();
  for (std::size_t i = before_reopen; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find("CRITICAL"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("WARNING"), std::string::npos) << lines[i];
  }

  // The pill's X window destroyed by another client: the program goes on, and the pill comes
  // back at once in a new X window with its page.
  std::string old_pill;
  ASSERT_TRUE(eventually([&] { return !(old_pill = window_of_size(pid, 240, 136)).empty(); }));
  ASSERT_TRUE(destroy_window(old_pill));
  std::string new_pill;
  EXPECT_TRUE(eventually([&] {
    new_pill = window_of_size(pid, 240, 136);
    return !new_pill.empty() && new_pill != old_pill;
  })) << program.output();
  EXPECT_FALSE(program.wait(0ms)) << "the program ended with its pill's X window\n"
                                  << program.output();
  EXPECT_TRUE(
      eventually([&] { return window_shows_something(new_pill, folders / "new-pill.png"); }));

  // Quit ends the program with 0.
  ASSERT_TRUE(tray->click("Quit"));
  EXPECT_EQ(program.wait(15s), 0) << program.output();
}

}  // namespace
}  // namespace vo::test
