/*
 * Finds the text element that has the keyboard focus in another application and reads its content
 * through blocking AT-SPI calls over D-Bus. Connecting asks the session bus for the address of the
 * separate accessibility bus, and all later traffic goes there. A focus search descends from the
 * registry through applications and their active windows, and wraps the match in an element that
 * shares the connection. That element remembers its interfaces and role after the first question,
 * but fetches text, extents and parent anew each time. A failed call is not reported; it shows up
 * as an empty, zero or null result.
 */
#include "platform/linux/accessibility/atspi_accessibility_tree.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/utf8.h"

namespace vo {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// One answer from an application; a hung application costs a poll this long, never more.
constexpr int kCallTimeoutMs = 1000;
// Finding the accessibility bus when connecting.
constexpr int kBusLookupTimeoutMs = 3000;
// A whole search (for the focused element, or for text below an element), in time and in
// elements visited: a big list or a document with thousands of nodes must not stall a poll.
constexpr auto kSearchTimeLimit = 2000ms;
// Counted across one whole search, not per level: the 2000th element is still examined and the
// next one ends the search.
constexpr int kSearchNodeLimit = 2000;

constexpr char kNotReadingLog[] = "Velmora Ondrel cannot read the focused field: {}";

// unique_ptr skips its deleter for null, which matters because g_variant_unref does not accept
// null.
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// A reference to one accessible object: the application's bus name and the object's path.
struct ObjectRef {
  std::string name;
  std::string path;
};

// Such a reference denotes no object and must not be called: children() drops it and parent()
// turns it into null.
bool is_null_ref(const ObjectRef& ref) {
  return ref.name.empty() || ref.path == ATSPI_DBUS_PATH_NULL;
}

// Widened to 64 bits before the shift because state numbers go past 31: state 35 becomes bit 35,
// the place where states() puts bit 3 of the second word.
std::uint64_t state_bit(AtspiStateType state) {
  return std::uint64_t{1} << static_cast<unsigned>(state);
}

}  // namespace

// Owns one reference to the bus connection. The tree and its elements share this object, so the
// bus stays open until the last of them is gone. Copying is disabled because two copies would
// release the same reference twice.
struct AtspiAccessibilityTree::Connection {
  GDBusConnection* bus = nullptr;

  // Takes over the caller's reference, which must not be null: the destructor releases it without
  // a check.
  explicit Connection(GDBusConnection* owned) : bus(owned) {}
  ~Connection() { g_object_unref(bus); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A method call with its reply checked against `reply_type`; none on any failure.
  Variant call(const ObjectRef& ref, const char* interface, const char* method,
               GVariant* parameters, const char* reply_type) const {
    GError* raw_error = nullptr;
    // GLib takes ownership of the floating `parameters`, so callers never free them. A reply of
    // another type than `reply_type` counts as a failure, which is why callers can unpack with a
    // fixed format string. The no-auto-start flag keeps a question to a vanished application from
    // launching a service.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, ref.name.c_str(), ref.path.c_str(), interface, method, parameters,
        G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
        &raw_error);
    // Held only so that the error is freed; the caller learns of the failure from the null reply.
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    return Variant(reply);
  }

  // The reply type covers only the outer variant, so a caller must check the type of the returned
  // value before unpacking it.
  Variant property(const ObjectRef& ref, const char* interface, const char* name) const {
    Variant reply = call(ref, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // Unboxing yields a new reference, so the value outlives the reply it came in.
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
  }

  // An empty list means either no children or a failed call; the searches treat both as a dead
  // end.
  std::vector<ObjectRef> children(const ObjectRef& ref) const {
    std::vector<ObjectRef> found;
    Variant reply = call(ref, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren", nullptr, "(a(so))");
    if (!reply) return found;
    GVariantIter* items = nullptr;
    g_variant_get(reply.get(), "(a(so))", &items);
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    // The & formats lend pointers into the reply's own memory, so the strings are copied into the
    // ObjectRef while the reply is alive.
    while (g_variant_iter_loop(items, "(&s&o)", &name, &path)) {
      ObjectRef child{name, path};
      if (!is_null_ref(child)) found.push_back(std::move(child));
    }
    g_variant_iter_free(items);
    return found;
  }

  // Zero on failure, so an object that does not answer counts as neither active, showing nor
  // focused.
  std::uint64_t states(const ObjectRef& ref) const {
    Variant reply = call(ref, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState", nullptr, "(au)");
    if (!reply) return 0;
    GVariantIter* words = nullptr;
    g_variant_get(reply.get(), "(au)", &words);
    std::uint64_t bits = 0;
    guint32 word = 0;
    unsigned index = 0;
    while (g_variant_iter_next(words, "u", &word)) {
      // The low word comes first: the words 0x1000 and 0x8 give bits 12 and 35. Further words are
      // skipped because shifting a 64-bit value by 64 or more is undefined.
      if (index < 2) bits |= std::uint64_t{word} << (32 * index);
      ++index;
    }
    g_variant_iter_free(words);
    return bits;
  }
};

namespace {

using Connection = AtspiAccessibilityTree::Connection;

// What an element offers, read once per element object.
struct ElementKind {
  bool text = false;
  bool editable = false;
  bool component = false;
  bool password = false;
};

// Takes two round trips, one for the interfaces and one for the role. Without an answer to the
// first, the element counts as offering no text, editing or position.
ElementKind read_kind(const Connection& connection, const ObjectRef& ref) {
  ElementKind kind;
  if (Variant reply =
          connection.call(ref, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetInterfaces", nullptr, "(as)")) {
    GVariantIter* names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name)) {
      const std::string_view interface(name);
      if (interface == ATSPI_DBUS_INTERFACE_TEXT) kind.text = true;
      if (interface == ATSPI_DBUS_INTERFACE_EDITABLE_TEXT) kind.editable = true;
      if (interface == ATSPI_DBUS_INTERFACE_COMPONENT) kind.component = true;
    }
    g_variant_iter_free(names);
  }
  if (Variant reply =
          connection.call(ref, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole", nullptr, "(u)")) {
    guint32 role = 0;
    g_variant_get(reply.get(), "(u)", &role);
    kind.password = role == ATSPI_ROLE_PASSWORD_TEXT;
  }
  return kind;
}

// A handle to one remote object. It must be owned by a shared_ptr, because find_first_with_text()
// starts from shared_from_this(), which throws otherwise.
class AtspiElement : public AccessibleElement, public std::enable_shared_from_this<AtspiElement> {
 public:
  AtspiElement(std::shared_ptr<const Connection> connection, ObjectRef ref)
      : connection_(std::move(connection)), ref_(std::move(ref)) {}

  // Only text the user can edit counts as a value; a read-only document has none here but is still
  // available through document_text(). Password fields give nothing in either.
  std::optional<std::string> value() const override {
    const ElementKind& k = kind();
    if (!k.editable || !k.text || k.password) return std::nullopt;
    return whole_text();
  }

  bool has_text() const override {
    const ElementKind& k = kind();
    return k.text && !k.password;
  }

  std::optional<std::string> document_text() const override {
    if (!has_text()) return std::nullopt;
    return whole_text();
  }

  // Asks for the element's rectangle and then for the text ranges inside it. Both calls must use
  // the same coordinate type, or the rectangle would select the wrong text.
  std::vector<std::optional<std::string>> visible_texts() const override {
    std::vector<std::optional<std::string>> texts;
    if (!has_text() || !kind().component) return texts;
    Variant extents = connection_->call(ref_, ATSPI_DBUS_INTERFACE_COMPONENT, "GetExtents",
                                        g_variant_new("(u)", ATSPI_COORD_TYPE_SCREEN), "((iiii))");
    if (!extents) return texts;
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(extents.get(), "((iiii))", &x, &y, &width, &height);
    Variant ranges =
        connection_->call(ref_, ATSPI_DBUS_INTERFACE_TEXT, "GetBoundedRanges",
                          g_variant_new("(iiiiuuu)", x, y, width, height, ATSPI_COORD_TYPE_SCREEN,
                                        ATSPI_TEXT_CLIP_NONE, ATSPI_TEXT_CLIP_NONE),
                          "(a(iisv))");
    if (!ranges) return texts;
    GVariantIter* items = nullptr;
    g_variant_get(ranges.get(), "(a(iisv))", &items);
    gint32 start = 0, end = 0;
    const gchar* content = nullptr;
    GVariant* extra = nullptr;
    // `content` is borrowed, but `extra` is a reference that the iterator releases on its next
    // step. Leaving this loop early would therefore require releasing `extra` by hand.
    while (g_variant_iter_loop(items, "(ii&sv)", &start, &end, &content, &extra)) {
      texts.emplace_back(to_valid_utf8_lossy(content));
    }
    g_variant_iter_free(items);
    return texts;
  }

  std::shared_ptr<AccessibleElement> parent() const override {
    Variant value = connection_->property(ref_, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Parent");
    // A property can carry a value of any type, and unpacking a wrong one with this format would
    // be a programming error in GLib.
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(so)"))) return nullptr;
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    g_variant_get(value.get(), "(&s&o)", &name, &path);
    ObjectRef parent{name, path};
    if (is_null_ref(parent)) return nullptr;
    return std::make_shared<AtspiElement>(connection_, std::move(parent));
  }

  // Searches depth first and in document order, beginning with this element, which may itself be
  // the answer. The deadline and the counter are shared by the whole recursion.
  std::shared_ptr<AccessibleElement> find_first_with_text() const override {
    const auto deadline = SteadyClock::now() + kSearchTimeLimit;
    int visited = 0;
    return search(shared_from_this(), deadline, visited);
  }

 private:
  static std::shared_ptr<AccessibleElement> search(
      const std::shared_ptr<const AtspiElement>& element, SteadyClock::time_point deadline,
      int& visited) {
    // The limits are tested between elements, so a call already under way may still finish after
    // the deadline.
    if (++visited > kSearchNodeLimit || SteadyClock::now() > deadline) return nullptr;
    const ElementKind& k = element->kind();
    // A password field is never the result, but its children are still searched.
    if ((k.text || k.editable) && !k.password) {
      // The const method only has a const pointer to itself, while the interface returns a mutable
      // one. The object is the same, so its kind is not read again.
      return std::const_pointer_cast<AtspiElement>(element);
    }
    for (ObjectRef& child : element->connection_->children(element->ref_)) {
      auto found = search(std::make_shared<AtspiElement>(element->connection_, std::move(child)),
                          deadline, visited);
      if (found) return found;
      // Stops the siblings once the count is used up. After the deadline no test is needed here,
      // since each remaining sibling returns at once.
      if (visited > kSearchNodeLimit) break;
    }
    return nullptr;
  }

  // Read on first use, so elements merely passed on cost no calls. call_once lets several threads
  // ask at the same time, and later callers get the stored answer.
  const ElementKind& kind() const {
    std::call_once(kind_read_, [this] { kind_ = read_kind(*connection_, ref_); });
    return kind_;
  }

  // Needs the length first, because GetText takes a range. Offsets count characters, not bytes:
  // "né" is requested as 0 to 2 although it takes three bytes in UTF-8.
  std::optional<std::string> whole_text() const {
    Variant count = connection_->property(ref_, ATSPI_DBUS_INTERFACE_TEXT, "CharacterCount");
    if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    const gint32 characters = g_variant_get_int32(count.get());
    Variant reply = connection_->call(ref_, ATSPI_DBUS_INTERFACE_TEXT, "GetText",
                                      g_variant_new("(ii)", 0, characters), "(s)");
    if (!reply) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    return to_valid_utf8_lossy(text);
  }

  std::shared_ptr<const Connection> connection_;
  ObjectRef ref_;
  mutable std::once_flag kind_read_;
  mutable ElementKind kind_;
};

// Below the active window: the element in the FOCUSED state, looking only at elements on
// screen and not into containers that manage their own (possibly huge) descendants.
std::optional<ObjectRef> find_focused(const Connection& connection, const ObjectRef& ref,
                                      std::uint64_t states, SteadyClock::time_point deadline,
                                      int& visited) {
  // The caller passes the states it has already fetched, which saves a round trip per element. The
  // first focused element on the way down wins; its children are not asked.
  if (states & state_bit(ATSPI_STATE_FOCUSED)) return ref;
  if (states & state_bit(ATSPI_STATE_MANAGES_DESCENDANTS)) return std::nullopt;
  for (const ObjectRef& child : connection.children(ref)) {
    if (++visited > kSearchNodeLimit || SteadyClock::now() > deadline) return std::nullopt;
    const std::uint64_t child_states = connection.states(child);
    // Skips the whole subtree, so hidden tabs and pages cost one state call each.
    if (!(child_states & state_bit(ATSPI_STATE_SHOWING))) continue;
    if (auto found = find_focused(connection, child, child_states, deadline, visited)) {
      return found;
    }
  }
  return std::nullopt;
}

// Returns the reason why no session bus can be used, or nothing when connecting is worth a try.
std::optional<std::string> session_bus_missing() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return std::nullopt;
  // Without the variable GLib would fall back to the runtime folder's bus, or start a bus of
  // its own through X11, which would outlive this program.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  // Selects the overload of exists() that does not throw; a path that cannot be examined counts as
  // no bus.
  std::error_code ignored;
  if (runtime != nullptr &&
      std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored)) {
    return std::nullopt;
  }
  return "there is no session bus";
}

}  // namespace

AtspiAccessibilityTree::AtspiAccessibilityTree(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

// Null on any failure, after logging one line with the reason. Each failed step returns at once,
// so `raw_error` is still null when the next GLib call receives it, as GLib requires.
std::shared_ptr<AtspiAccessibilityTree> AtspiAccessibilityTree::connect() {
  if (auto missing = session_bus_missing()) {
    log_error(kNotReadingLog, *missing);
    return nullptr;
  }
  GError* raw_error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
  if (session == nullptr) {
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    log_error(kNotReadingLog, std::string("no session bus: ") + error->message);
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kBusLookupTimeoutMs, nullptr, &raw_error);
  // The session bus was needed only for the address; releasing it before the test covers both
  // outcomes.
  g_object_unref(session);
  if (reply == nullptr) {
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    log_error(kNotReadingLog, std::string("no accessibility bus: ") + error->message);
    return nullptr;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  // `address` points into `reply`, so the reply is released only after this call. The message-bus
  // flag makes GLib register with the bus, without which calls to other names would not be routed.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error);
  g_variant_unref(reply);
  if (bus == nullptr) {
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    log_error(kNotReadingLog, std::string("the accessibility bus refused: ") + error->message);
    return nullptr;
  }
  return std::make_shared<AtspiAccessibilityTree>(std::make_shared<Connection>(bus));
}

// The registry's root lists the applications, and their children are the top-level windows. The
// time and element limits span all of them together.
std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::focused_element() {
  const auto deadline = SteadyClock::now() + kSearchTimeLimit;
  int visited = 0;
  const ObjectRef desktop{ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT};
  for (const ObjectRef& application : connection_->children(desktop)) {
    for (const ObjectRef& window : connection_->children(application)) {
      if (SteadyClock::now() > deadline) return nullptr;
      const std::uint64_t states = connection_->states(window);
      // Inactive windows are not entered. When an active window yields no focused element the loop
      // goes on, since another application may also report an active window.
      if (!(states & state_bit(ATSPI_STATE_ACTIVE))) continue;
      if (auto focused = find_focused(*connection_, window, states, deadline, visited)) {
        return std::make_shared<AtspiElement>(connection_, std::move(*focused));
      }
    }
  }
  return nullptr;
}

}  // namespace vo
