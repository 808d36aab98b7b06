#include "platform/linux/x11/x11_keyboard_source.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#undef Status

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/linux/x11/x11_error_trap.h"
#include "platform/linux/x11/x11_key_codes.h"

namespace vo {

namespace {

using namespace std::chrono_literals;

constexpr char kNoDisplayText[] = "cannot open the X display";
constexpr char kNoXInputText[] = "the X server has no XInput 2.1";
constexpr char kConnectionLostText[] = "the connection to the X display was lost";
constexpr char kSelectFailedText[] = "the X server refused to report key events";
constexpr char kNoWakeText[] = "cannot create the keyboard thread's wake-up";

// A grabbed press waits this long at most for the raw event that carries its verdict. The
// server writes the raw event before the press, so the wait ends at once in practice; the bound
// only keeps the keyboard from staying frozen if the observing connection stalls.
constexpr auto kVerdictWait = 250ms;
// How long set_grabs waits for the run thread to put the grabs in place: longer than the
// longest key event the handler may take (a microphone start).
constexpr auto kGrabWait = 1s;

// One passive grab as the server holds it.
struct ServerGrab {
  unsigned keycode = 0;
  unsigned modifiers = 0;
  auto operator<=>(const ServerGrab&) const = default;
};

// The last press of a keycode that the handler answered.
struct PressVerdict {
  Time time = CurrentTime;
  KeyVerdict verdict = KeyVerdict::Pass;
};

void on_connection_lost(Display*, void* user_data) {
  *static_cast<bool*>(user_data) = true;
}

Display* open_display(const std::string& name, bool* connection_lost) {
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return nullptr;
  // Returning from this handler makes the failing call return instead of ending the process.
  XSetIOErrorExitHandler(display, on_connection_lost, connection_lost);
  return display;
}

void close_display(Display* display, bool connection_lost) {
  if (display != nullptr) close_trapped_display(display, connection_lost);
}

// One call of held_elsewhere, answered by the run thread.
struct KeyGrabLook {
  std::vector<KeyGrab> grabs;
  std::vector<KeyGrab> held_elsewhere;
  bool answered = false;
};

}  // namespace

// Two connections, because the server hands a client that holds a core keyboard grab on the
// root window no raw events while its grab is active: `observer` reads the raw events and
// `grabber` holds the passive grabs and answers their presses.
struct X11KeyboardSource::Connection {
  // --- set by open, then the run thread's own
  Display* observer = nullptr;
  Display* grabber = nullptr;
  bool observer_lost = false;
  bool grabber_lost = false;
  int xi_opcode = 0;
  // The XKB extension's event type; 0 without it.
  int xkb_event_type = 0;
  int wake_fd = -1;

  // --- shared with other threads, under `lock`
  std::mutex lock;
  std::vector<KeyGrab> wanted;
  bool wanted_changed = true;
  std::uint64_t wanted_generation = 0;
  std::uint64_t applied_generation = 0;
  // The grabs of the list last put in place that another program holds.
  std::vector<KeyGrab> refused;
  std::condition_variable grabs_applied;
  // Looks asked for and not taken up by the run thread yet.
  std::vector<std::shared_ptr<KeyGrabLook>> looks;
  std::condition_variable looks_answered;
  bool stopping = false;
  bool ended = false;  // run has returned
  std::thread::id runner;

  // --- the run thread's own
  Handler handler;
  X11KeyMap map;
  KeycodesDown down;
  std::array<PressVerdict, 256> presses{};
  std::set<int> xtest_devices;
  std::set<ServerGrab> held;
  // The list last put in place.
  std::vector<KeyGrab> in_place;
  std::vector<X11Error> grabber_errors;
  std::vector<X11Error> observer_errors;
  // Refused grabs already reported, by keycode and modifiers without the lock bits.
  std::set<ServerGrab> reported_refusals;
  bool resync_wanted = false;
  bool regrab_wanted = false;

  ~Connection() {
    const bool server_lost = lost();
    close_display(observer, server_lost);
    close_display(grabber, server_lost);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Both connections talk to one server: when one is lost, so is the other, and no further
  // request may be made on either (Xlib's lock of a lost connection is in disorder).
  bool lost() {
    if (observer_lost || grabber_lost) observer_lost = grabber_lost = true;
    return observer_lost;
  }
  bool stopping_now() {
    std::lock_guard guard(lock);
    return stopping;
  }
  Status start();
  Status loop();
  void wait_for_input();
  void wake();

  void read_observer_events();
  void handle_observer_event(XEvent& event);
  void handle_raw_key(const XIRawEvent& raw);
  void read_grabber_events();
  void answer_grabbed_press(const XKeyEvent& press);
  std::optional<KeyVerdict> verdict_for(const XKeyEvent& press) const;

  void find_xtest_devices();
  void on_mapping_changed();
  void read_key_map();
  void read_keys_down();
  void release_keys_up_on_server();
  void apply_grabs();
  // The grabs of the list that another program holds.
  std::vector<KeyGrab> put_grabs_in_place(const std::vector<KeyGrab>& grabs);
  // What the server answered to requests for passive grabs: those it did not grant, and among
  // them those another program holds (each reported once).
  struct GrabAnswers {
    std::set<ServerGrab> not_granted;
    std::set<ServerGrab> taken_elsewhere;
  };
  // Asks for each grab and waits for the server's answers (and so for every request before).
  GrabAnswers request_grabs(const std::set<ServerGrab>& grabs);
  // The grabs of the list, except those with any modifiers, with a server grab among
  // `taken_elsewhere`.
  std::vector<KeyGrab> grabs_refused_in(const std::vector<KeyGrab>& grabs,
                                        const std::set<ServerGrab>& taken_elsewhere) const;
  std::set<ServerGrab> server_grabs_of(const KeyGrab& grab) const;
  void answer_looks();
  std::vector<KeyGrab> look_at(const std::vector<KeyGrab>& grabs);
  void report_refusal(const ServerGrab& grab);
  void release_grabs();
};

Result<std::unique_ptr<X11KeyboardSource>> X11KeyboardSource::open(
    const std::string& display_name) {
  auto connection = std::make_unique<Connection>();
  connection->observer = open_display(display_name, &connection->observer_lost);
  if (connection->observer == nullptr) return fail(kNoDisplayText);
  connection->grabber = open_display(display_name, &connection->grabber_lost);
  if (connection->grabber == nullptr) return fail(kNoDisplayText);
  Connection* c = connection.get();
  trap_x11_errors(c->observer, [c](const X11Error& error) { c->observer_errors.push_back(error); });
  trap_x11_errors(c->grabber, [c](const X11Error& error) { c->grabber_errors.push_back(error); });

  int event_base = 0;
  int error_base = 0;
  if (!XQueryExtension(c->observer, "XInputExtension", &c->xi_opcode, &event_base, &error_base)) {
    return fail(kNoXInputText);
  }
  int major = 2;
  int minor = 2;
  // Raw events reach every client during other clients' grabs only from XInput 2.1 on.
  if (XIQueryVersion(c->observer, &major, &minor) != Success || major < 2 ||
      (major == 2 && minor < 1)) {
    return fail(kNoXInputText);
  }
  // An XKB client hears of keyboard mapping changes only through XKB's own events.
  int xkb_opcode = 0;
  int xkb_error = 0;
  int xkb_major = XkbMajorVersion;
  int xkb_minor = XkbMinorVersion;
  if (XkbQueryExtension(c->observer, &xkb_opcode, &c->xkb_event_type, &xkb_error, &xkb_major,
                        &xkb_minor)) {
    constexpr unsigned kMapEvents = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(c->observer, XkbUseCoreKbd, kMapEvents, kMapEvents);
  } else {
    c->xkb_event_type = 0;
  }
  c->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (c->wake_fd < 0) return fail(kNoWakeText);
  return std::unique_ptr<X11KeyboardSource>(new X11KeyboardSource(std::move(connection)));
}

X11KeyboardSource::X11KeyboardSource(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11KeyboardSource::~X11KeyboardSource() = default;

Status X11KeyboardSource::run(Handler handler) {
  Connection& c = *connection_;
  {
    std::lock_guard guard(c.lock);
    c.runner = std::this_thread::get_id();
  }
  Status result = ok();
  if (!c.stopping_now()) {
    c.handler = std::move(handler);
    Status started = c.start();
    result = started ? c.loop() : started;
    if (!c.lost()) c.release_grabs();
  }
  {
    std::lock_guard guard(c.lock);
    c.ended = true;
  }
  c.grabs_applied.notify_all();
  c.looks_answered.notify_all();
  return result;
}

std::vector<KeyGrab> X11KeyboardSource::set_grabs(std::vector<KeyGrab> grabs) {
  Connection& c = *connection_;
  std::unique_lock guard(c.lock);
  if (c.wanted != grabs) {
    c.wanted = grabs;
    c.wanted_changed = true;
    ++c.wanted_generation;
  }
  // The same list asked for again is answered once it is in place, too.
  const std::uint64_t generation = c.wanted_generation;
  if (c.runner == std::this_thread::get_id()) {
    // From the handler: in place before the handler goes on.
    guard.unlock();
    c.apply_grabs();
    guard.lock();
  } else if (c.applied_generation < generation) {
    c.wake();
    // Bounded: a run thread stuck in its handler (or one that never starts) must not hold the
    // caller for long.
    c.grabs_applied.wait_for(guard, kGrabWait, [&] {
      return c.applied_generation >= generation || c.ended || c.stopping;
    });
  }
  // A newer list may have been put in place meanwhile: what it says of these grabs.
  std::vector<KeyGrab> held_elsewhere;
  for (const KeyGrab& grab : c.refused) {
    if (std::find(grabs.begin(), grabs.end(), grab) != grabs.end()) held_elsewhere.push_back(grab);
  }
  return held_elsewhere;
}

std::vector<KeyGrab> X11KeyboardSource::held_elsewhere(const std::vector<KeyGrab>& grabs) {
  Connection& c = *connection_;
  std::unique_lock guard(c.lock);
  if (c.ended) return {};
  if (c.runner == std::this_thread::get_id()) {
    guard.unlock();
    c.apply_grabs();
    return c.look_at(grabs);
  }
  auto look = std::make_shared<KeyGrabLook>();
  look->grabs = grabs;
  c.looks.push_back(look);
  c.wake();
  // Bounded as set_grabs is.
  c.looks_answered.wait_for(guard, kGrabWait,
                            [&] { return look->answered || c.ended || c.stopping; });
  if (!look->answered) std::erase(c.looks, look);
  return look->held_elsewhere;
}

void X11KeyboardSource::stop() {
  Connection& c = *connection_;
  {
    std::lock_guard guard(c.lock);
    c.stopping = true;
  }
  c.wake();
}

void X11KeyboardSource::Connection::wake() {
  const std::uint64_t one = 1;
  // A full counter already wakes the thread.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
}

Status X11KeyboardSource::Connection::start() {
  const Window root = DefaultRootWindow(observer);
  unsigned char key_mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(key_mask, XI_RawKeyPress);
  XISetMask(key_mask, XI_RawKeyRelease);
  unsigned char device_mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(device_mask, XI_HierarchyChanged);
  XIEventMask masks[] = {
      {XIAllMasterDevices, static_cast<int>(sizeof key_mask), key_mask},
      {XIAllDevices, static_cast<int>(sizeof device_mask), device_mask},
  };
  XISelectEvents(observer, root, masks, 2);
  // Focus moving to or from the root, and other programs' keyboard grabs, show here.
  XSelectInput(observer, root, FocusChangeMask);
  observer_errors.clear();
  XSync(observer, False);
  if (observer_lost) return fail(kConnectionLostText);
  if (!observer_errors.empty()) return fail(kSelectFailedText);
  find_xtest_devices();
  read_key_map();
  read_keys_down();
  return lost() ? fail(kConnectionLostText) : ok();
}

Status X11KeyboardSource::Connection::loop() {
  for (;;) {
    {
      std::lock_guard guard(lock);
      if (stopping) return ok();
    }
    apply_grabs();
    answer_looks();
    read_observer_events();
    read_grabber_events();
    if (lost()) return fail(kConnectionLostText);
    if (resync_wanted) {
      // Only once every event the server sent before has been handled.
      XSync(observer, False);
      if (XPending(observer) == 0) release_keys_up_on_server();
      continue;
    }
    wait_for_input();
  }
}

// Sleeps until either connection has data or another thread wakes us: no wake-up without an
// event.
void X11KeyboardSource::Connection::wait_for_input() {
  XFlush(observer);
  XFlush(grabber);
  if (XPending(observer) > 0 || XPending(grabber) > 0) return;
  pollfd fds[3] = {{ConnectionNumber(observer), POLLIN, 0},
                   {ConnectionNumber(grabber), POLLIN, 0},
                   {wake_fd, POLLIN, 0}};
  if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
    // Nothing sensible is left to wait on; a lost connection ends the loop next.
    observer_lost = true;
    return;
  }
  if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) {
    // XPending notices the closed connection and calls the exit handler.
    XPending(observer);
    XPending(grabber);
  }
  if (fds[2].revents & POLLIN) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(wake_fd, &count, sizeof count);
  }
}

void X11KeyboardSource::Connection::read_observer_events() {
  while (!observer_lost && XPending(observer) > 0) {
    XEvent event;
    XNextEvent(observer, &event);
    handle_observer_event(event);
    // A grab the handler asked for is in place before the next key.
    apply_grabs();
  }
}

void X11KeyboardSource::Connection::handle_observer_event(XEvent& event) {
  if (event.type == GenericEvent && event.xcookie.extension == xi_opcode) {
    if (!XGetEventData(observer, &event.xcookie)) return;
    switch (event.xcookie.evtype) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease:
        handle_raw_key(*static_cast<const XIRawEvent*>(event.xcookie.data));
        break;
      case XI_HierarchyChanged:
        // A keyboard that went away takes the releases of its keys with it.
        find_xtest_devices();
        resync_wanted = true;
        break;
      default:
        break;
    }
    XFreeEventData(observer, &event.xcookie);
    return;
  }
  if (xkb_event_type != 0 && event.type == xkb_event_type) {
    const int kind = reinterpret_cast<const XkbAnyEvent*>(&event)->xkb_type;
    if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify) on_mapping_changed();
    return;
  }
  switch (event.type) {
    case MappingNotify:
      if (event.xmapping.request == MappingPointer) return;
      XRefreshKeyboardMapping(&event.xmapping);
      on_mapping_changed();
      return;
    case FocusIn:
    case FocusOut:
      resync_wanted = true;
      return;
    default:
      return;
  }
}

void X11KeyboardSource::Connection::handle_raw_key(const XIRawEvent& raw) {
  if (raw.detail < 0 || raw.detail >= 256) return;
  const unsigned keycode = static_cast<unsigned>(raw.detail);
  const bool is_press = raw.evtype == XI_RawKeyPress;
  // Raw events now and then repeat a release.
  if (!is_press && !down.test(keycode)) return;
  const KeyEvent event{map.virtual_key(keycode), is_press, xtest_devices.contains(raw.sourceid)};
  const KeyVerdict verdict = handler(event, KeycodeTableState(map, down));
  down.set(keycode, is_press);
  if (is_press) presses[keycode] = PressVerdict{raw.time, verdict};
}

void X11KeyboardSource::Connection::read_grabber_events() {
  while (!grabber_lost && XPending(grabber) > 0) {
    XEvent event;
    XNextEvent(grabber, &event);
    if (event.type == KeyPress) answer_grabbed_press(event.xkey);
    // Releases during a grab, and mapping changes (the observer handles those), need nothing.
  }
}

// The verdict of this press, when the observer has handled it: its own raw press, or for an
// autorepeat (which has no raw event) the press of the key being held.
std::optional<KeyVerdict> X11KeyboardSource::Connection::verdict_for(const XKeyEvent& press) const {
  if (press.keycode >= presses.size()) return KeyVerdict::Pass;
  const PressVerdict& last = presses[press.keycode];
  if (last.time == press.time || down.test(press.keycode)) return last.verdict;
  return std::nullopt;
}

// The keyboard is frozen from this press until it is answered.
void X11KeyboardSource::Connection::answer_grabbed_press(const XKeyEvent& press) {
  read_observer_events();
  std::optional<KeyVerdict> verdict = verdict_for(press);
  const auto deadline = std::chrono::steady_clock::now() + kVerdictWait;
  while (!verdict && !observer_lost) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd fd{ConnectionNumber(observer), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
    read_observer_events();
    verdict = verdict_for(press);
  }
  if (verdict.value_or(KeyVerdict::Pass) == KeyVerdict::Swallow) {
    XAllowEvents(grabber, AsyncKeyboard, press.time);
    // Only the press is taken: the release and the keys typed while it is held go to the
    // focused window as usual.
    XUngrabKeyboard(grabber, CurrentTime);
  } else {
    XAllowEvents(grabber, ReplayKeyboard, press.time);
  }
  XFlush(grabber);
}

void X11KeyboardSource::Connection::find_xtest_devices() {
  xtest_devices.clear();
  const Atom xtest_property = XInternAtom(observer, "XTEST Device", False);
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(observer, XIAllDevices, &count);
  if (devices == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (devices[i].use != XISlaveKeyboard) continue;
    int property_count = 0;
    Atom* properties = XIListProperties(observer, devices[i].deviceid, &property_count);
    const bool has_property = properties != nullptr &&
                              std::find(properties, properties + property_count, xtest_property) !=
                                  properties + property_count;
    if (properties != nullptr) XFree(properties);
    if (has_property) xtest_devices.insert(devices[i].deviceid);
  }
  XIFreeDeviceInfo(devices);
}

// The table is kept by keycode, so it stays right across a mapping change; only the names of the
// keys and the keycodes to grab change. Switching between keyboards with the same mapping (the
// server announces each switch) changes nothing.
void X11KeyboardSource::Connection::on_mapping_changed() {
  X11KeyMap changed = X11KeyMap::read(observer);
  if (changed == map) return;
  map = std::move(changed);
  regrab_wanted = true;
}

void X11KeyboardSource::Connection::read_key_map() {
  map = X11KeyMap::read(observer);
}

void X11KeyboardSource::Connection::read_keys_down() {
  char keymap[32] = {};
  XQueryKeymap(observer, keymap);
  if (!observer_lost) down = keycodes_down_from_keymap(keymap);
}

// A key the table holds down but the server has let go (its keyboard went away, or its release
// was not reported) is released now, so the handler's flags follow. A key the server holds that
// the table does not is left to its own raw press.
void X11KeyboardSource::Connection::release_keys_up_on_server() {
  resync_wanted = false;
  char keymap[32] = {};
  XQueryKeymap(observer, keymap);
  if (observer_lost) return;
  const KeycodesDown on_server = keycodes_down_from_keymap(keymap);
  for (unsigned keycode = 0; keycode < down.size(); ++keycode) {
    if (!down.test(keycode) || on_server.test(keycode)) continue;
    handler(KeyEvent{map.virtual_key(keycode), false, false}, KeycodeTableState(map, down));
    down.reset(keycode);
  }
}

std::set<ServerGrab> X11KeyboardSource::Connection::server_grabs_of(const KeyGrab& grab) const {
  std::set<ServerGrab> server_grabs;
  std::vector<unsigned> modifier_sets;
  if (grab.any_modifiers) {
    modifier_sets = map.modifier_combinations();
  } else {
    // A modifier that no key produces can never be held.
    if ((grab.alt && map.alt_mask() == 0) || (grab.win && map.win_mask() == 0)) return {};
    modifier_sets = {(grab.ctrl ? map.ctrl_mask() : 0u) | (grab.alt ? map.alt_mask() : 0u) |
                     (grab.shift ? map.shift_mask() : 0u) | (grab.win ? map.win_mask() : 0u)};
  }
  const std::vector<unsigned> locks = map.lock_combinations();
  for (unsigned keycode : map.keycodes(grab.virtual_key)) {
    for (unsigned modifiers : modifier_sets) {
      for (unsigned lock_bits : locks) server_grabs.insert({keycode, modifiers | lock_bits});
    }
  }
  return server_grabs;
}

void X11KeyboardSource::Connection::apply_grabs() {
  std::vector<KeyGrab> grabs;
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(lock);
    if (!wanted_changed && !regrab_wanted) return;
    wanted_changed = false;
    grabs = wanted;
    generation = wanted_generation;
  }
  std::vector<KeyGrab> held_elsewhere = put_grabs_in_place(grabs);
  {
    std::lock_guard guard(lock);
    applied_generation = std::max(applied_generation, generation);
    refused = std::move(held_elsewhere);
  }
  grabs_applied.notify_all();
}

std::vector<KeyGrab> X11KeyboardSource::Connection::put_grabs_in_place(
    const std::vector<KeyGrab>& grabs) {
  if (grabber_lost) return {};
  if (regrab_wanted) {
    release_grabs();
    regrab_wanted = false;
  }
  const Window root = DefaultRootWindow(grabber);
  in_place = grabs;
  std::set<ServerGrab> target;
  for (const KeyGrab& grab : grabs) target.merge(server_grabs_of(grab));
  for (const ServerGrab& grab : held) {
    if (!target.contains(grab))
      XUngrabKey(grabber, static_cast<int>(grab.keycode), grab.modifiers, root);
  }
  std::set<ServerGrab> missing;
  for (const ServerGrab& grab : target) {
    if (!held.contains(grab)) missing.insert(grab);
  }
  const GrabAnswers answers = request_grabs(missing);
  held = target;
  for (const ServerGrab& grab : answers.not_granted) held.erase(grab);
  // A refused grab is never held, so it was asked for again just now.
  return grabs_refused_in(grabs, answers.taken_elsewhere);
}

X11KeyboardSource::Connection::GrabAnswers X11KeyboardSource::Connection::request_grabs(
    const std::set<ServerGrab>& grabs) {
  GrabAnswers answers;
  const Window root = DefaultRootWindow(grabber);
  std::map<std::uint16_t, ServerGrab> requests;
  for (const ServerGrab& grab : grabs) {
    requests[static_cast<std::uint16_t>(NextRequest(grabber) & 0xFFFF)] = grab;
    XGrabKey(grabber, static_cast<int>(grab.keycode), grab.modifiers, root, False, GrabModeAsync,
             GrabModeSync);
  }
  grabber_errors.clear();
  XSync(grabber, False);
  for (const X11Error& error : grabber_errors) {
    if (error.request_code != X_GrabKey) continue;
    const auto found = requests.find(error.sequence);
    if (found == requests.end()) continue;
    answers.not_granted.insert(found->second);
    if (error.error_code != BadAccess) continue;
    answers.taken_elsewhere.insert(found->second);
    report_refusal(found->second);
  }
  return answers;
}

std::vector<KeyGrab> X11KeyboardSource::Connection::grabs_refused_in(
    const std::vector<KeyGrab>& grabs, const std::set<ServerGrab>& taken_elsewhere) const {
  std::vector<KeyGrab> held_elsewhere;
  for (const KeyGrab& grab : grabs) {
    if (grab.any_modifiers) continue;
    const std::set<ServerGrab> server_grabs = server_grabs_of(grab);
    if (std::any_of(server_grabs.begin(), server_grabs.end(),
                    [&](const ServerGrab& g) { return taken_elsewhere.contains(g); })) {
      held_elsewhere.push_back(grab);
    }
  }
  return held_elsewhere;
}

void X11KeyboardSource::Connection::answer_looks() {
  std::vector<std::shared_ptr<KeyGrabLook>> asked;
  {
    std::lock_guard guard(lock);
    asked.swap(looks);
  }
  if (asked.empty()) return;
  for (const auto& look : asked) {
    std::vector<KeyGrab> held_elsewhere = look_at(look->grabs);
    std::lock_guard guard(lock);
    look->held_elsewhere = std::move(held_elsewhere);
    look->answered = true;
  }
  looks_answered.notify_all();
}

std::vector<KeyGrab> X11KeyboardSource::Connection::look_at(const std::vector<KeyGrab>& grabs) {
  if (grabber_lost) return {};
  // A server grab this program holds is no other program's; every other one is asked for, in
  // the synchronous mode of the grabs in place: a press in the instant it is held waits for its
  // verdict as theirs do.
  std::set<ServerGrab> asked;
  for (const KeyGrab& grab : grabs) {
    if (grab.any_modifiers) continue;
    for (const ServerGrab& server_grab : server_grabs_of(grab)) {
      if (!held.contains(server_grab)) asked.insert(server_grab);
    }
  }
  if (asked.empty()) return {};
  const GrabAnswers answers = request_grabs(asked);
  // Granted: kept when the grabs in place ask for it (its refusal has ended), else let go.
  const Window root = DefaultRootWindow(grabber);
  std::set<ServerGrab> target;
  for (const KeyGrab& grab : in_place) target.merge(server_grabs_of(grab));
  for (const ServerGrab& server_grab : asked) {
    if (answers.not_granted.contains(server_grab)) continue;
    if (target.contains(server_grab)) {
      held.insert(server_grab);
    } else {
      XUngrabKey(grabber, static_cast<int>(server_grab.keycode), server_grab.modifiers, root);
    }
  }
  XSync(grabber, False);
  const auto all_held = [&](const KeyGrab& grab) {
    const std::set<ServerGrab> server_grabs = server_grabs_of(grab);
    return std::all_of(server_grabs.begin(), server_grabs.end(),
                       [&](const ServerGrab& g) { return held.contains(g); });
  };
  {
    std::lock_guard guard(lock);
    std::erase_if(refused, all_held);
  }
  return grabs_refused_in(grabs, answers.taken_elsewhere);
}

void X11KeyboardSource::Connection::report_refusal(const ServerGrab& grab) {
  const unsigned lock_bits = map.caps_lock_mask() | map.num_lock_mask() | map.scroll_lock_mask();
  const ServerGrab key{grab.keycode, grab.modifiers & ~lock_bits};
  if (!reported_refusals.insert(key).second) return;
  std::string name;
  // In the order the shortcut texts name them ("Shift+Alt+Z").
  if ((key.modifiers & map.ctrl_mask()) != 0) name += "Ctrl+";
  if ((key.modifiers & map.shift_mask()) != 0) name += "Shift+";
  if (map.alt_mask() != 0 && (key.modifiers & map.alt_mask()) != 0) name += "Alt+";
  if (map.win_mask() != 0 && (key.modifiers & map.win_mask()) != 0) name += "Super+";
  const char* keysym_name =
      XKeysymToString(XkbKeycodeToKeysym(grabber, static_cast<KeyCode>(key.keycode), 0, 0));
  name += keysym_name != nullptr ? keysym_name : "keycode " + std::to_string(key.keycode);
  log_error("Velmora Ondrel: another program holds the key {}, so it cannot be swallowed", name);
}

void X11KeyboardSource::Connection::release_grabs() {
  if (!grabber_lost && !held.empty()) {
    const Window root = DefaultRootWindow(grabber);
    for (const ServerGrab& grab : held) {
      XUngrabKey(grabber, static_cast<int>(grab.keycode), grab.modifiers, root);
    }
    XSync(grabber, False);
  }
  held.clear();
}

}  // namespace vo
