#pragma once
// The settings record of the application state: a record behind a lock of its own, as Guarded
// keeps a value, whose every change is told to its observers. Readers copy the record, or look at
// it briefly through `with` with a function of `const AppConfig&`; writers replace it whole, or
// change it briefly through `with` with a function of `AppConfig&`. Whoever writes it (a settings
// save, learned vocabulary, the MCP tool, the bridge token) has nothing further to call.
//
// After each change, every observer is called on the writer's thread, outside the record's lock,
// with a copy of the record as it is then. Observers are called one change at a time, so the
// last call an observer gets always holds the latest record.
//
// The writers that also write the settings file take their turn first (`writers_turn`).

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "session/guarded.h"
#include "settings/app_config.h"

namespace vo {

class SettingsRecord {
 public:
  // Must be short and must not wait for anything, nor change this record.
  using Observer = std::function<void(const AppConfig&)>;

  explicit SettingsRecord(AppConfig record) : record_(std::move(record)) {}
  SettingsRecord(const SettingsRecord&) = delete;
  SettingsRecord& operator=(const SettingsRecord&) = delete;

  AppConfig get() const { return record_.get(); }

  void set(AppConfig record) {
    record_.set(std::move(record));
    announce();
  }

  AppConfig exchange(AppConfig record) {
    AppConfig previous = record_.exchange(std::move(record));
    announce();
    return previous;
  }

  // A look at the record under its lock.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) const {
    return record_.with(std::forward<Fn>(fn));
  }

  // A function of `const AppConfig&` looks; one of `AppConfig&` changes the record, and the
  // change is announced once the lock is released.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    if constexpr (std::is_invocable_v<Fn&, const AppConfig&>) {
      return std::as_const(record_).with(std::forward<Fn>(fn));
    } else {
      using Answer = std::invoke_result_t<Fn&, AppConfig&>;
      static_assert(!std::is_reference_v<Answer>, "a reference into the record outlives its lock");
      if constexpr (std::is_void_v<Answer>) {
        record_.with(fn);
        announce();
      } else {
        Answer answer = record_.with(fn);
        announce();
        return answer;
      }
    }
  }

  // The turn of one writer of the record and of the settings file, held from its read of the
  // record it changes until that record is written and in place: the file and the record change
  // in the same order, and no writer writes back a record older than one written before it.
  // Held across the file write on purpose; only writers wait for it (a dictation only copies
  // the record), and a writer waiting for it holds no other lock. Not reentrant.
  [[nodiscard]] std::unique_lock<std::mutex> writers_turn() { return std::unique_lock(writing_); }

  // Calls `observer` with the record now, then after every change.
  void observe(Observer observer) {
    std::lock_guard announcing(announcing_);
    observer(record_.get());
    observers_.push_back(std::move(observer));
  }

 private:
  void announce() {
    // Held while the record is copied and told: an announcement that starts later copies a
    // record at least as new as any earlier one did.
    std::lock_guard announcing(announcing_);
    if (observers_.empty()) return;
    const AppConfig record = record_.get();
    for (const Observer& observer : observers_) observer(record);
  }

  Guarded<AppConfig> record_;
  std::mutex writing_;
  std::mutex announcing_;
  std::vector<Observer> observers_;  // under `announcing_`
};

}  // namespace vo
