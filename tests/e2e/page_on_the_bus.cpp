/*
 * Looks up elements of a running program through libatspi and reports their role, name,
 * description and screen rectangle, or asks for them to be scrolled into view. Both lookups go
 * through one helper, which connects on first use, drops cached data, picks the applications
 * belonging to the program and walks their trees depth first. Nothing found is kept between calls,
 * so a position holds only for the moment it was read. A missing bus, element or component
 * interface ends in an empty or false result.
 */
#include "page_on_the_bus.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace vo::test {
namespace {

// A search never visits more elements than this, nor goes deeper: the page has a few hundred.
constexpr int kMaxElements = 20000;
constexpr int kMaxDepth = 80;
constexpr int kBusCheckMs = 5000;

// Lets unique_ptr drop the reference it owns; unique_ptr skips the deleter for null, so
// g_object_unref never gets a null pointer.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Element = std::unique_ptr<AtspiAccessible, Unref>;

// Takes ownership of the string: it is copied, then freed here. Null becomes an empty string, and
// g_free accepts null.
std::string take_text(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// libatspi ends the process when it cannot reach the accessibility bus, so the bus is asked for
// over the session bus first.
bool accessibility_bus_answers() {
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session == nullptr) return false;
  GVariant* address = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kBusCheckMs, nullptr, nullptr);
  g_object_unref(session);
  if (address == nullptr) return false;
  g_variant_unref(address);
  return true;
}

// The static is set on the first call and kept for the life of the process, a failure included.
// atspi_init returns 1 when already initialised, hence the test for >= 0.
bool connect_once() {
  static const bool connected = accessibility_bus_answers() && atspi_init() >= 0;
  return connected;
}

pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "pid (name) state ppid …": the name may hold spaces, so the fields count from its end.
  const auto close = line.rfind(')');
  // A process that has gone leaves the line empty, which ends here as -1, a value no real
  // program's pid equals.
  if (close == std::string::npos) return -1;
  // With "42 (my (web) app) S 17 1" the rest is " S 17 1", so the state reads S and the parent 17.
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

bool shows(AtspiAccessible* element) {
  AtspiStateSet* states = atspi_accessible_get_state_set(element);
  if (states == nullptr) return false;
  const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  g_object_unref(states);
  return showing;
}

// Depth first below `element`; the first that `matches`.
Element search(AtspiAccessible* element, const std::function<bool(AtspiAccessible*)>& matches,
               int depth, int& budget) {
  if (depth > kMaxDepth) return nullptr;
  const gint count = atspi_accessible_get_child_count(element, nullptr);
  // The budget is shared by reference with the deeper calls and with the other applications'
  // searches, so it limits the whole lookup and not one branch.
  for (gint i = 0; i < count && budget > 0; ++i) {
    --budget;
    Element child(atspi_accessible_get_child_at_index(element, i, nullptr));
    if (!child) continue;
    // An element is tested before its children, so a matching container wins over a match inside
    // it.
    if (matches(child.get())) return child;
    if (Element found = search(child.get(), matches, depth + 1, budget)) return found;
  }
  return nullptr;
}

// The program's element that matches, in the program's own tree or its web processes'.
Element find_element(pid_t program, const std::vector<std::string>& roles,
                     const std::string& name_prefix) {
  if (!connect_once()) return nullptr;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return nullptr;
  // Names change as the page changes: nothing read before counts.
  atspi_accessible_clear_cache(desktop);
  const auto matches = [&](AtspiAccessible* element) {
    const std::string role = take_text(atspi_accessible_get_role_name(element, nullptr));
    // Each property is asked for separately, so the role rules out most elements before name and
    // state are read.
    if (std::find(roles.begin(), roles.end(), role) == roles.end()) return false;
    const std::string name = take_text(atspi_accessible_get_name(element, nullptr));
    return name.starts_with(name_prefix) && shows(element);
  };
  int budget = kMaxElements;
  Element found;
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < apps && !found; ++i) {
    Element app(atspi_accessible_get_child_at_index(desktop, i, nullptr));
    if (!app) continue;
    const auto pid = static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), nullptr));
    // Only the program and its direct children pass: for program 100, a process 130 with parent
    // 100 is searched, but 131 with parent 130 is not.
    if (pid != program && parent_of(pid) != program) continue;
    found = search(app.get(), matches, 0, budget);
  }
  g_object_unref(desktop);
  return found;
}

}  // namespace

PageOnTheBus::PageOnTheBus(pid_t program) : program_(program), connected_(connect_once()) {}

std::optional<PageElement> PageOnTheBus::find(const std::vector<std::string>& roles,
                                              const std::string& name_prefix) const {
  Element element = find_element(program_, roles, name_prefix);
  if (!element) return std::nullopt;
  PageElement out;
  out.role = take_text(atspi_accessible_get_role_name(element.get(), nullptr));
  out.name = take_text(atspi_accessible_get_name(element.get(), nullptr));
  out.description = take_text(atspi_accessible_get_description(element.get(), nullptr));
  AtspiComponent* component = atspi_accessible_get_component_iface(element.get());
  // Without a component interface there is no rectangle to point at, so the element counts as not
  // found.
  if (component == nullptr) return std::nullopt;
  AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  g_object_unref(component);
  if (rect == nullptr) return std::nullopt;
  out.x = rect->x;
  out.y = rect->y;
  out.width = rect->width;
  out.height = rect->height;
  g_free(rect);
  return out;
}

bool PageOnTheBus::scroll_into_view(const std::vector<std::string>& roles,
                                    const std::string& name_prefix) const {
  Element element = find_element(program_, roles, name_prefix);
  if (!element) return false;
  AtspiComponent* component = atspi_accessible_get_component_iface(element.get());
  if (component == nullptr) return false;
  const gboolean scrolled = atspi_component_scroll_to(component, ATSPI_SCROLL_ANYWHERE, nullptr);
  g_object_unref(component);
  return scrolled;
}

}  // namespace vo::test
