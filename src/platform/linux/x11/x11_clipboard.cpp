#include "platform/linux/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
// Xlib's `Status` macro would hide the program's own Status type.
#undef Status

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "platform/linux/x11/x11_error_routing.h"
#include "platform/linux/x11/x11_error_trap.h"

namespace vo {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How long the owner of the clipboard may take to answer one request, or to hand over the next
// piece of an incremental answer.
constexpr auto kAnswerWait = 1000ms;
// A whole read, incremental pieces included.
constexpr auto kReadLimit = 5s;
// How long a caller waits for the service thread: longer than any read, so that a caller only
// gives up when the thread itself is stuck.
constexpr auto kCallerWait = kReadLimit + 1s;
// Waiting for the server's timestamp when taking the clipboard.
constexpr auto kTimestampWait = 1000ms;
// While an incremental transfer is open, the thread wakes up this often to drop it once its
// requestor abandoned it; with none open it sleeps until a job or an X event comes.
constexpr auto kIdleTick = 200ms;
// An incremental transfer whose requestor took no piece for this long is dropped.
constexpr auto kTransferIdleLimit = 5s;
// Texts above this size are sent incrementally, in pieces of kIncrPieceBytes; well below the
// smallest maximum request size (256 KiB) of any server.
constexpr std::size_t kIncrThresholdBytes = 128 * 1024;
constexpr std::size_t kIncrPieceBytes = 64 * 1024;

constexpr char kNoDisplayText[] = "cannot open the X display";
constexpr char kConnectionLostText[] = "the connection to the X display was lost";
constexpr char kServiceStuckText[] = "the clipboard service did not answer in time";
constexpr char kServiceStoppedText[] = "the clipboard service has stopped";
constexpr char kEmptyText[] = "the clipboard is empty";
constexpr char kNoTextText[] = "the clipboard holds no text";
constexpr char kOwnerSilentText[] =
    "the application that owns the clipboard did not answer in time";
constexpr char kNotTakenText[] = "another application kept the clipboard";
constexpr char kPropertyReadText[] = "the clipboard data could not be read";

std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (unsigned char byte : bytes) append_utf8(text, byte);
  return text;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for_each_utf8_char(text, [&](char32_t code_point, std::size_t, std::size_t) {
    bytes.push_back(code_point <= 0xFF ? static_cast<char>(code_point) : '?');
  });
  return bytes;
}

std::chrono::milliseconds until(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return std::max(left, 0ms);
}

}  // namespace

struct X11Clipboard::Service {
  // --- shared with the callers, under `lock`
  std::mutex lock;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  int wake_fd = -1;
  // Answers with our text so far; `fetched` is signalled at each one.
  std::uint64_t text_fetches = 0;
  std::condition_variable fetched;

  // --- the service thread's own
  std::string display_name;
  Display* display = nullptr;
  Window window = None;
  bool connection_lost = false;
  Atom clipboard = None;
  Atom targets = None;
  Atom timestamp = None;
  Atom utf8_string = None;
  Atom text_plain_utf8 = None;
  Atom text_plain = None;
  Atom text = None;
  Atom incr = None;
  Atom data_property = None;
  Atom time_property = None;

  // The text this object put on the clipboard while it still owns it, and since when.
  std::optional<std::string> owned;
  Time owned_since = CurrentTime;

  // One incremental answer in progress.
  struct Transfer {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    std::shared_ptr<const std::string> data;
    std::size_t sent = 0;
    bool finished = false;  // the closing empty piece has been written
    SteadyClock::time_point last_progress;
  };
  std::vector<Transfer> transfers;

  std::thread thread;

  void run();
  bool open();
  void close_display();
  void handle_event(const XEvent& event);
  void answer_request(const XSelectionRequestEvent& request);
  bool send_text(Window requestor, Atom property, Atom type, std::string bytes);
  void continue_transfer(const XPropertyEvent& event);
  void drop_idle_transfers();
  void drain_events();
  std::optional<XEvent> wait_for_event(const std::function<bool(const XEvent&)>& wanted,
                                       SteadyClock::time_point deadline);
  Time server_time();

  Status take_clipboard(std::string text);
  Result<std::string> read_clipboard();
  Result<std::optional<std::string>> convert_to(Atom target, SteadyClock::time_point deadline);
  Result<std::string> read_property(Atom* type);
  Result<std::string> receive_incrementally(SteadyClock::time_point deadline);

  template <typename T>
  Result<T> call(std::function<Result<T>()> job);
  void wake();
  void count_text_fetch();
};

namespace {

// The Service whose connection failed, set by the exit handler; each connection belongs to one
// service thread, so the flag is only ever touched by that thread.
void on_connection_lost(Display*, void* user_data) {
  static_cast<X11Clipboard::Service*>(user_data)->connection_lost = true;
}

}  // namespace

bool X11Clipboard::Service::open() {
  XInitThreads();
  display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) return false;
  ignore_x_errors_of(display);
  // Returning from this handler makes the failing call fail instead of ending the process.
  XSetIOErrorExitHandler(display, on_connection_lost, this);

  clipboard = XInternAtom(display, "CLIPBOARD", False);
  targets = XInternAtom(display, "TARGETS", False);
  timestamp = XInternAtom(display, "TIMESTAMP", False);
  utf8_string = XInternAtom(display, "UTF8_STRING", False);
  text_plain_utf8 = XInternAtom(display, "text/plain;charset=utf-8", False);
  text_plain = XInternAtom(display, "text/plain", False);
  text = XInternAtom(display, "TEXT", False);
  incr = XInternAtom(display, "INCR", False);
  data_property = XInternAtom(display, "VO_CLIPBOARD_DATA", False);
  time_property = XInternAtom(display, "VO_CLIPBOARD_TIME", False);

  // Never mapped: it only owns the selection and receives the answers.
  window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  XFlush(display);
  return !connection_lost;
}

void X11Clipboard::Service::close_display() {
  if (display == nullptr) return;
  if (!connection_lost) XDestroyWindow(display, window);
  close_display_unless_lost(display, connection_lost);
  stop_ignoring_x_errors_of(display);
  display = nullptr;
}

void X11Clipboard::Service::count_text_fetch() {
  {
    std::lock_guard guard(lock);
    ++text_fetches;
  }
  fetched.notify_all();
}

void X11Clipboard::Service::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_fd, &one, sizeof one);
}

template <typename T>
Result<T> X11Clipboard::Service::call(std::function<Result<T>()> job) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  std::future<Result<T>> answer = promise->get_future();
  {
    std::lock_guard guard(lock);
    if (stopping) return fail(kServiceStoppedText);
    jobs.push_back([promise, job = std::move(job)] { promise->set_value(job()); });
  }
  wake();
  if (answer.wait_for(kCallerWait) != std::future_status::ready) return fail(kServiceStuckText);
  return answer.get();
}

void X11Clipboard::Service::run() {
  pthread_setname_np(pthread_self(), "vo-clipboard");
  const bool opened = open();
  for (;;) {
    std::deque<std::function<void()>> ready;
    bool stop = false;
    {
      std::lock_guard guard(lock);
      ready.swap(jobs);
      stop = stopping;
    }
    for (auto& job : ready) job();
    if (stop) break;
    if (opened && !connection_lost) {
      drain_events();
      drop_idle_transfers();
    }

    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {-1, POLLIN, 0}};
    if (opened && !connection_lost) fds[1].fd = ConnectionNumber(display);
    const int timeout_ms = transfers.empty() ? -1 : static_cast<int>(kIdleTick.count());
    const int ready_count = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
    if (ready_count > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t taken = ::read(wake_fd, &count, sizeof count);
    }
  }
  close_display();
}

void X11Clipboard::Service::drain_events() {
  while (!connection_lost && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    handle_event(event);
  }
}

std::optional<XEvent> X11Clipboard::Service::wait_for_event(
    const std::function<bool(const XEvent&)>& wanted, SteadyClock::time_point deadline) {
  for (;;) {
    while (!connection_lost && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (wanted(event)) return event;
      // Other clients keep being served while this thread waits for an answer.
      handle_event(event);
    }
    if (connection_lost) return std::nullopt;
    const auto left = until(deadline);
    if (left == 0ms) return std::nullopt;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

void X11Clipboard::Service::handle_event(const XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      answer_request(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == clipboard) owned.reset();
      break;
    case PropertyNotify:
      if (event.xproperty.state == PropertyDelete) continue_transfer(event.xproperty);
      break;
    default:
      break;
  }
}

Time X11Clipboard::Service::server_time() {
  // Appending nothing to a property still makes the server report the time of the change.
  XChangeProperty(display, window, time_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(display);
  auto event = wait_for_event(
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window &&
               e.xproperty.atom == time_property;
      },
      SteadyClock::now() + kTimestampWait);
  return event ? event->xproperty.time : CurrentTime;
}

Status X11Clipboard::Service::take_clipboard(std::string text_value) {
  const Time now = server_time();
  if (connection_lost) return fail(kConnectionLostText);
  XSetSelectionOwner(display, clipboard, window, now);
  if (XGetSelectionOwner(display, clipboard) != window) {
    if (connection_lost) return fail(kConnectionLostText);
    return fail(kNotTakenText);
  }
  owned = std::move(text_value);
  owned_since = now;
  return ok();
}

void X11Clipboard::Service::answer_request(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Clients older than the conventions name no property: the target's name serves as one.
  Atom property = request.property != None ? request.property : request.target;

  const bool ours =
      request.selection == clipboard && owned.has_value() &&
      (request.time == CurrentTime || owned_since == CurrentTime || request.time >= owned_since);
  bool answered = false;
  if (ours) {
    if (request.target == targets) {
      const Atom list[] = {targets, timestamp, utf8_string, text_plain_utf8,
                           text,    XA_STRING, text_plain};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list),
                      static_cast<int>(std::size(list)));
      answered = true;
    } else if (request.target == timestamp) {
      const long since = static_cast<long>(owned_since);
      XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&since), 1);
      answered = true;
    } else if (request.target == utf8_string || request.target == text_plain_utf8 ||
               request.target == text) {
      // TEXT leaves the encoding to the owner; UTF-8 is the one that loses nothing.
      const Atom type = request.target == text ? utf8_string : request.target;
      answered = send_text(request.requestor, property, type, *owned);
    } else if (request.target == XA_STRING || request.target == text_plain) {
      answered = send_text(request.requestor, property, request.target, utf8_to_latin1(*owned));
    }
  }
  reply.property = answered ? property : None;
  const bool text_answered = answered && request.target != targets && request.target != timestamp;
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
  // Counted once the answer is on its way, so that a waiting paste restores the clipboard only
  // after the requestor was handed this text.
  if (text_answered) count_text_fetch();
}

bool X11Clipboard::Service::send_text(Window requestor, Atom property, Atom type,
                                      std::string bytes) {
  if (bytes.size() <= kIncrThresholdBytes) {
    XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    return true;
  }
  // Incremental: announce the size; each time the requestor deletes the property, the next
  // piece follows, and an empty piece ends the transfer.
  std::erase_if(transfers, [&](const Transfer& t) {
    return t.requestor == requestor && t.property == property;
  });
  XSelectInput(display, requestor, PropertyChangeMask);
  const long size = static_cast<long>(bytes.size());
  XChangeProperty(display, requestor, property, incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  Transfer transfer;
  transfer.requestor = requestor;
  transfer.property = property;
  transfer.type = type;
  transfer.data = std::make_shared<const std::string>(std::move(bytes));
  transfer.last_progress = SteadyClock::now();
  transfers.push_back(std::move(transfer));
  return true;
}

void X11Clipboard::Service::continue_transfer(const XPropertyEvent& event) {
  auto found = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
    return t.requestor == event.window && t.property == event.atom;
  });
  if (found == transfers.end()) return;
  Transfer& transfer = *found;
  if (transfer.finished) {
    // The requestor took the closing empty piece.
    const Window requestor = transfer.requestor;
    transfers.erase(found);
    const bool more = std::any_of(transfers.begin(), transfers.end(),
                                  [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) XSelectInput(display, requestor, NoEventMask);
    XFlush(display);
    return;
  }
  const std::size_t piece = std::min(kIncrPieceBytes, transfer.data->size() - transfer.sent);
  XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(transfer.data->data() + transfer.sent),
                  static_cast<int>(piece));
  transfer.sent += piece;
  transfer.finished = piece == 0;
  transfer.last_progress = SteadyClock::now();
  XFlush(display);
}

void X11Clipboard::Service::drop_idle_transfers() {
  const auto now = SteadyClock::now();
  std::erase_if(transfers,
                [&](const Transfer& t) { return now - t.last_progress > kTransferIdleLimit; });
}

Result<std::string> X11Clipboard::Service::read_property(Atom* type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long items = 0;
  unsigned long bytes_after = 0;
  unsigned char* data = nullptr;
  // One request for the whole property (the length is counted in 32-bit units), deleting it,
  // which also tells an incremental sender to go on.
  const int status =
      XGetWindowProperty(display, window, data_property, 0, 0x1FFFFFFF, True, AnyPropertyType,
                         &actual_type, &actual_format, &items, &bytes_after, &data);
  if (status != Success || connection_lost) {
    if (data != nullptr) XFree(data);
    return fail(connection_lost ? kConnectionLostText : kPropertyReadText);
  }
  std::string bytes;
  if (data != nullptr) {
    // Xlib hands 32-bit items over as longs.
    const std::size_t item_size = actual_format == 32   ? sizeof(long)
                                  : actual_format == 16 ? sizeof(short)
                                                        : 1;
    bytes.assign(reinterpret_cast<const char*>(data), items * item_size);
    XFree(data);
  }
  *type = actual_type;
  return bytes;
}

Result<std::string> X11Clipboard::Service::receive_incrementally(SteadyClock::time_point deadline) {
  std::string received;
  for (;;) {
    const auto piece_deadline = std::min(deadline, SteadyClock::now() + kAnswerWait);
    auto event = wait_for_event(
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window &&
                 e.xproperty.atom == data_property && e.xproperty.state == PropertyNewValue;
        },
        piece_deadline);
    if (connection_lost) return fail(kConnectionLostText);
    if (!event) return fail(kOwnerSilentText);
    Atom type = None;
    auto piece = read_property(&type);
    if (!piece) return piece;
    if (piece->empty()) return received;
    received += *piece;
  }
}

Result<std::optional<std::string>> X11Clipboard::Service::convert_to(
    Atom target, SteadyClock::time_point deadline) {
  XDeleteProperty(display, window, data_property);
  XConvertSelection(display, clipboard, target, data_property, window, CurrentTime);
  XFlush(display);
  auto notify = wait_for_event(
      [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window &&
               e.xselection.selection == clipboard;
      },
      std::min(deadline, SteadyClock::now() + kAnswerWait));
  if (connection_lost) return fail(kConnectionLostText);
  if (!notify) return fail(kOwnerSilentText);
  // The owner refused this target.
  if (notify->xselection.property == None) return std::optional<std::string>{};

  Atom type = None;
  auto bytes = read_property(&type);
  if (!bytes) return fail(bytes.error());
  if (type == incr) {
    bytes = receive_incrementally(deadline);
    if (!bytes) return fail(bytes.error());
  }
  if (target == XA_STRING) return std::optional<std::string>(latin1_to_utf8(*bytes));
  return std::optional<std::string>(to_valid_utf8_lossy(*bytes));
}

Result<std::string> X11Clipboard::Service::read_clipboard() {
  const Window owner = XGetSelectionOwner(display, clipboard);
  if (connection_lost) return fail(kConnectionLostText);
  // Asking ourselves over the server would wait on this very thread.
  if (owner == window && owned) return *owned;
  if (owner == None) return fail(kEmptyText);

  const auto deadline = SteadyClock::now() + kReadLimit;
  for (Atom target : {utf8_string, static_cast<Atom>(XA_STRING)}) {
    auto text_value = convert_to(target, deadline);
    if (!text_value) return fail(text_value.error());
    if (*text_value) return std::move(**text_value);
  }
  return fail(kNoTextText);
}

X11Clipboard::X11Clipboard(std::string display_name) : service_(std::make_shared<Service>()) {
  service_->display_name = std::move(display_name);
  service_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  service_->thread = std::thread([service = service_.get()] { service->run(); });
}

X11Clipboard::~X11Clipboard() {
  {
    std::lock_guard guard(service_->lock);
    service_->stopping = true;
  }
  service_->wake();
  // The thread never blocks for long (every wait is bounded), so joining ends soon.
  service_->thread.join();
  ::close(service_->wake_fd);
}

Status X11Clipboard::set_text(std::string_view text) {
  Service* service = service_.get();
  return service->call<void>([service, text = std::string(text)]() mutable -> Status {
    if (service->display == nullptr) return fail(kNoDisplayText);
    if (service->connection_lost) return fail(kConnectionLostText);
    return service->take_clipboard(std::move(text));
  });
}

std::uint64_t X11Clipboard::text_fetches() {
  std::lock_guard guard(service_->lock);
  return service_->text_fetches;
}

bool X11Clipboard::wait_for_text_fetch(std::uint64_t seen, std::chrono::milliseconds limit) {
  std::unique_lock guard(service_->lock);
  return service_->fetched.wait_for(guard, limit, [&] { return service_->text_fetches > seen; });
}

Result<std::string> X11Clipboard::get_text() {
  Service* service = service_.get();
  return service->call<std::string>([service]() -> Result<std::string> {
    if (service->display == nullptr) return fail(kNoDisplayText);
    if (service->connection_lost) return fail(kConnectionLostText);
    return service->read_clipboard();
  });
}

}  // namespace vo
