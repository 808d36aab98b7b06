#pragma once
// The meeting point between the dictation side and the editor extension: the broadcast channel of
// dictation events for every /events listener, what the extension last told us (its context and
// suggested terms) and when it was last heard from, the running bridge server's stop signal, and
// the application handle through which the bridge's routes reach the application.
//
// One hub per process, shared by reference counting. Every operation may be called from any
// thread; each field has a reader-writer lock of its own, held only to copy or replace the field,
// and no operation holds two of them at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/hub/broadcast.h"
#include "platform/clock.h"

namespace vo {

// Defined by the session; the hub only keeps one.
class ApplicationHandle;

// What the extension's last accepted /context request said.
struct ExtensionContext {
  std::string focus;                      // "editor", "composer", "terminal" or "other"
  std::optional<std::string> languageId;  // never empty
  std::optional<std::string> fileName;    // never empty

  bool operator==(const ExtensionContext&) const = default;
};

// The focus as stored: the ASCII lower case of one of the four known values, else "other".
std::string normalize_focus(std::string_view focus);

class BridgeHub {
 public:
  static constexpr std::size_t kEventCapacity = 64;
  static constexpr std::size_t kMaxSuggestedTerms = 48;
  // An extension counts as connected for this many whole seconds after its last request.
  static constexpr std::chrono::seconds kConnectedWindow{45};

  // `clock` gives the last-seen stamps and the events' timestamps.
  explicit BridgeHub(std::shared_ptr<const Clock> clock);
  BridgeHub(const BridgeHub&) = delete;
  BridgeHub& operator=(const BridgeHub&) = delete;

  static std::shared_ptr<BridgeHub> create(std::shared_ptr<const Clock> clock);

  BroadcastChannel& events() { return events_; }
  const Clock& clock() const { return *clock_; }

  // Stores the application handle, releasing one stored before.
  void attach_app(std::shared_ptr<ApplicationHandle> app);
  // The stored handle. Asking before one was attached is a programming error: the process stops
  // with "BridgeHub not initialized".
  std::shared_ptr<ApplicationHandle> app() const;

  std::optional<ExtensionContext> context() const;
  void set_context(ExtensionContext context);

  std::vector<std::string> suggested_terms() const;
  // Appends the incoming terms, trimmed of white space, that are at least 2 bytes long and not
  // already held (ignoring ASCII case); never holds more than 48. Linear in the input, which is
  // read only until the list is full; the lock is taken only to add the picked terms.
  void merge_suggested_terms(std::span<const std::string> terms);

  // Records that a request just passed the bridge token check.
  void stamp_last_seen();
  std::optional<Clock::SteadyTime> last_seen() const;
  // A request passed the token check less than 45 whole seconds ago.
  bool extension_connected() const;

  // The running bridge server's stop signal, fired (at most once) by whoever takes it.
  void set_shutdown(std::function<void()> stop);
  std::function<void()> take_shutdown();
  bool server_running() const;
  void set_server_running(bool running);
  // Each server start gets a number, so that a server that is still ending cannot clear the
  // flag of the one that replaced it. `begin_server` sets the flag and returns the new server's
  // number; `retire_servers` clears it and makes every earlier number stale.
  std::uint64_t begin_server();
  void retire_servers();
  // Sets the flag only when `generation` is the newest server's number.
  void set_server_running_if_current(std::uint64_t generation, bool running);

 private:
  std::shared_ptr<const Clock> clock_;
  BroadcastChannel events_{kEventCapacity};

  mutable std::shared_mutex app_lock_;
  std::shared_ptr<ApplicationHandle> app_;

  mutable std::shared_mutex context_lock_;
  std::optional<ExtensionContext> context_;

  mutable std::shared_mutex terms_lock_;
  std::vector<std::string> suggested_terms_;

  mutable std::shared_mutex last_seen_lock_;
  std::optional<Clock::SteadyTime> last_seen_;

  mutable std::shared_mutex shutdown_lock_;
  std::function<void()> shutdown_;

  mutable std::shared_mutex server_running_lock_;
  bool server_running_ = false;
  std::uint64_t server_generation_ = 0;
};

// The terms for the transcription prompt: the suggested terms, then the context's language id
// and the stem of its file name when not already listed (exact comparison); at most 24.
std::vector<std::string> bridge_context_terms(const BridgeHub& hub);

// A context is stored and its focus is "composer" (ignoring ASCII case).
bool bridge_focus_is_composer(const BridgeHub& hub);

}  // namespace vo
