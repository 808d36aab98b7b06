// The tray as a desktop with a StatusNotifier host sees it: a private session bus with a small
// StatusNotifierWatcher of our own, to which the indicator registers; the image and tooltip are
// then read back over D-Bus as a host reads them. Runs in a fresh process (its own bus address).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/gtk/ayatana_tray.h"

namespace vo {
namespace {

// The interface the watcher exports. GDBus checks incoming calls against it, so a method or
// property missing here would not reach the handlers below.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// What the watcher was told by the item.
struct Registration {
  std::string bus_name;
  std::string object_path;
};
// Set by on_watcher_call while the main context runs. item_property dereferences it unchecked, so
// wait for registration before reading properties.
std::optional<Registration> registered;

void on_watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // The argument may be an object path or a bus name. "/a/b" sent by ":1.5" gives {":1.5",
    // "/a/b"}; a name such as "x.y" gives {"x.y", "/StatusNotifierItem"}. The string is borrowed
    // from the parameters, and Registration copies it.
    if (service[0] == '/') {
      registered = Registration{sender, service};
    } else {
      registered = Registration{service, "/StatusNotifierItem"};
    }
  }
  // Both methods get an empty reply; without one the caller would wait until its call timed out.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Claims that a host is present, so the indicator has a reason to use the watcher. The last return
// answers RegisteredStatusNotifierItems with an empty list.
GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* property, GError**, gpointer) {
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(TRUE);
  return g_variant_new_strv(nullptr, 0);
}

// Ends the death test's child with code 1, which the parent counts as a failure. The daemon is a
// separate process and would outlive the child, so it is stopped first; std::_Exit runs no
// destructors.
[[noreturn]] void fail_child(GPid bus, const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  kill(bus, SIGTERM);
  std::_Exit(1);
}

// Turns the default main context without blocking until the condition holds or 5 s have passed.
// The watcher's handlers and the asynchronous replies are dispatched from that context, so
// sleeping alone would make no progress. The condition is tested once more at the end, so success
// in the last round still counts.
bool iterate_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return done();
}

// Reads one property of the item asynchronously while the main loop keeps serving the item.
std::optional<std::string> item_property(GDBusConnection* connection, const char* name) {
  // Lives on this stack frame while the callback holds its address. The call times out after 3 s,
  // before iterate_until gives up at 5 s, so the callback is due before the frame goes away.
  struct Reply {
    bool done = false;
    std::optional<std::string> value;
  } reply;
  g_dbus_connection_call(
      connection, registered->bus_name.c_str(), registered->object_path.c_str(),
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& reply = *static_cast<Reply*>(data);
        GVariant* answer =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (answer != nullptr) {
          GVariant* boxed = nullptr;
          g_variant_get(answer, "(v)", &boxed);
          // A property of another type is left empty, just like a failed call.
          if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING)) {
            reply.value = g_variant_get_string(boxed, nullptr);
          }
          // Unpacking "v" gives a reference of its own, so both the boxed value and the answer are
          // released.
          g_variant_unref(boxed);
          g_variant_unref(answer);
        }
        reply.done = true;
      },
      &reply);
  iterate_until([&] { return reply.done; });
  return reply.value;
}

RgbaImage solid_image(std::uint8_t shade) {
  RgbaImage image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 255)};
  // Only the red byte of each pixel takes the shade; the others stay 255. Two shades thus give two
  // different images of equal size.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = shade;
  return image;
}

// Runs in the child process and leaves only through std::_Exit. The order matters: the bus address
// is in the environment before GTK starts, and the watcher owns its name before the tray is
// created and looks for it.
void run_with_watcher() {
  // A private bus, so our watcher owns the well-known name without meeting other tests.
  const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
  // With --nofork the daemon stays in the spawned process, so this id is the one to signal later.
  // It prints its address to descriptor 1, which is piped to "out".
  GPid bus = 0;
  gint out = -1;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                nullptr, nullptr, &bus, nullptr, &out, nullptr, nullptr)) {
    std::fprintf(stderr, "dbus-daemon could not be started\n");
    std::_Exit(1);
  }
  std::string address;
  // The address is read byte by byte up to the line end, since the pipe stays open while the
  // daemon runs. Each byte may take up to 5 s; a timeout or a closed pipe ends the loop too.
  pollfd ready{out, POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, 5000) == 1 && read(out, &c, 1) == 1 && c != '\n') address.push_back(c);
  if (address.empty()) fail_child(bus, "no bus address");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // A connection of the watcher's own, not GLib's shared session connection, so the item and its
  // reader are separate peers on the bus.
  GDBusConnection* watcher = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (watcher == nullptr) fail_child(bus, "no watcher connection");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable{on_watcher_call, on_watcher_property, nullptr, {}};
  // The object is exported before the name is requested, so whoever sees the name appear can call
  // it at once.
  if (g_dbus_connection_register_object(watcher, "/StatusNotifierWatcher", node->interfaces[0],
                                        &vtable, nullptr, nullptr, nullptr) == 0) {
    fail_child(bus, "watcher object not registered");
  }
  GVariant* owned = g_dbus_connection_call_sync(
      watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  if (owned == nullptr) fail_child(bus, "watcher name not owned");
  g_variant_unref(owned);

  if (!gtk_init_check(nullptr, nullptr)) fail_child(bus, "no display");
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vo-tray-sni-" + std::to_string(static_cast<long>(getpid())));
  auto tray =
      AyatanaTray::create("vo-tray-sni-test", folder, solid_image(10), "Velmora Ondrel — idle");
  if (!tray) fail_child(bus, tray.error());
  // Registration comes in through the main context, and the property reads below need the bus name
  // and path it brings.
  if (!iterate_until([] { return registered.has_value(); })) {
    fail_child(bus, "the indicator never registered with the watcher");
  }

  const auto first_icon = item_property(watcher, "IconName");
  // An unanswered read is an empty optional, which equals no icon name, so it fails here as well
  // and is reported as "?".
  if (first_icon != (*tray)->icon_name()) fail_child(bus, "IconName: " + first_icon.value_or("?"));
  if (item_property(watcher, "IconThemePath") != folder.string()) {
    fail_child(bus, "IconThemePath differs");
  }
  if (item_property(watcher, "Title") != "Velmora Ondrel — idle") fail_child(bus, "Title differs");

  (*tray)->set_image(solid_image(200));
  (*tray)->set_tooltip("Velmora Ondrel — listening…");
  // The new name must be present, differ from the first and match the tray's own, so a stale or
  // missing value cannot pass.
  const auto second_icon = item_property(watcher, "IconName");
  if (!second_icon || second_icon == first_icon || second_icon != (*tray)->icon_name()) {
    fail_child(bus, "IconName did not follow the image");
  }
  if (item_property(watcher, "Title") != "Velmora Ondrel — listening…") {
    fail_child(bus, "Title did not follow the tooltip");
  }
  // std::_Exit would skip the tray's destructor and leave its icon folder behind, so the tray is
  // destroyed by hand while the bus still runs.
  tray->reset();
  kill(bus, SIGTERM);
  std::_Exit(0);
}

TEST(AyatanaTraySni, RegistersWithAWatcherAndShowsImageAndTooltip) {
  // The threadsafe style starts the test program anew for the child, so GLib has not yet looked up
  // a session bus there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Checked in the parent, because a skip inside the child could not be reported. With CI set to
  // "true" a missing display is a failure, so the test cannot drop out unnoticed.
  if (std::getenv("DISPLAY") == nullptr) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "no X display for GTK";
    GTEST_SKIP() << "no X display for GTK: run inside scripts/with-services";
  }
  EXPECT_EXIT(run_with_watcher(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vo
