#pragma once
// A KeyboardSource double: the test types key events, each handed to the handler on the thread
// that runs the source (as the desktop's would be), reads the verdicts and the grabs the hook
// asked for, and names the grabs another program holds (refused by `set_grabs`, answered by
// `held_elsewhere`, which changes no grab). One ScriptedKeyboard serves every source
// its factory opens, so a test can watch a hook thread end and a new one start.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/keyboard_source.h"

namespace vo::test {

class ScriptedKeyboard : public std::enable_shared_from_this<ScriptedKeyboard> {
 public:
  // A factory for the hook: each call opens a new source, or fails with `open_error` when set.
  std::function<Result<std::unique_ptr<KeyboardSource>>()> factory() {
    return [self = shared_from_this()]() -> Result<std::unique_ptr<KeyboardSource>> {
      std::lock_guard guard(self->lock_);
      ++self->opened_;
      if (self->open_error) return fail(*self->open_error);
      return std::unique_ptr<KeyboardSource>(new Source(self));
    };
  }

  // Hands the event to the running source with `keys` as the keys down before it, and waits
  // (bounded) for the verdict; none when no source runs.
  std::optional<KeyVerdict> type(KeyEvent event, const KeyState& keys) {
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, kWait, [&] { return running_; })) return std::nullopt;
    const std::uint64_t number = ++typed_;
    pending_.push_back({event, &keys, number});
    changed_.notify_all();
    if (!changed_.wait_for(guard, kWait, [&] { return answered_ >= number; })) return std::nullopt;
    return last_verdict_;
  }

  // Makes the running source's `run` return `reason`.
  void fail_running(std::string reason) {
    std::lock_guard guard(lock_);
    failure_ = std::move(reason);
    changed_.notify_all();
  }

  bool wait_until_running(bool running) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kWait, [&] { return running_ == running; });
  }

  std::vector<KeyGrab> grabs() const {
    std::lock_guard guard(lock_);
    return grabs_;
  }
  int opened() const {
    std::lock_guard guard(lock_);
    return opened_;
  }
  // Every list of grabs set, in order, and how often a look asked which another program holds.
  std::vector<std::vector<KeyGrab>> grab_history() const {
    std::lock_guard guard(lock_);
    return grab_history_;
  }
  int looks() const {
    std::lock_guard guard(lock_);
    return looks_;
  }

  // The grabs another program holds: refused whenever the hook asks for them.
  void hold_elsewhere(std::vector<KeyGrab> grabs) {
    std::lock_guard guard(lock_);
    held_elsewhere_ = std::move(grabs);
  }

  std::optional<std::string> open_error;

 private:
  static constexpr std::chrono::seconds kWait{5};

  struct Typed {
    KeyEvent event;
    const KeyState* keys;
    std::uint64_t number;
  };

  class Source final : public KeyboardSource {
   public:
    explicit Source(std::shared_ptr<ScriptedKeyboard> keyboard) : keyboard_(std::move(keyboard)) {}

    Status run(Handler handler) override {
      ScriptedKeyboard& k = *keyboard_;
      std::unique_lock guard(k.lock_);
      k.running_ = true;
      k.failure_.reset();
      k.changed_.notify_all();
      for (;;) {
        k.changed_.wait(guard, [&] { return stopped_ || k.failure_ || !k.pending_.empty(); });
        if (stopped_ || k.failure_) break;
        Typed typed = k.pending_.front();
        k.pending_.pop_front();
        guard.unlock();
        const KeyVerdict verdict = handler(typed.event, *typed.keys);
        guard.lock();
        k.last_verdict_ = verdict;
        k.answered_ = typed.number;
        k.changed_.notify_all();
      }
      k.running_ = false;
      k.changed_.notify_all();
      if (k.failure_ && !stopped_) return fail(*k.failure_);
      return ok();
    }

    std::vector<KeyGrab> set_grabs(std::vector<KeyGrab> grabs) override {
      std::lock_guard guard(keyboard_->lock_);
      std::vector<KeyGrab> refused = keyboard_->held_elsewhere_among(grabs);
      keyboard_->grab_history_.push_back(grabs);
      keyboard_->grabs_ = std::move(grabs);
      return refused;
    }

    std::vector<KeyGrab> held_elsewhere(const std::vector<KeyGrab>& grabs) override {
      std::lock_guard guard(keyboard_->lock_);
      ++keyboard_->looks_;
      return keyboard_->held_elsewhere_among(grabs);
    }

    void stop() override {
      std::lock_guard guard(keyboard_->lock_);
      stopped_ = true;
      keyboard_->changed_.notify_all();
    }

   private:
    std::shared_ptr<ScriptedKeyboard> keyboard_;
    bool stopped_ = false;  // under the keyboard's lock
  };

  // Under the lock; a grab with any modifiers is never refused, as on the desktop.
  std::vector<KeyGrab> held_elsewhere_among(const std::vector<KeyGrab>& grabs) const {
    std::vector<KeyGrab> held;
    for (const KeyGrab& grab : grabs) {
      if (!grab.any_modifiers && std::find(held_elsewhere_.begin(), held_elsewhere_.end(), grab) !=
                                     held_elsewhere_.end()) {
        held.push_back(grab);
      }
    }
    return held;
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Typed> pending_;
  std::uint64_t typed_ = 0;
  std::uint64_t answered_ = 0;
  KeyVerdict last_verdict_ = KeyVerdict::Pass;
  bool running_ = false;
  std::optional<std::string> failure_;
  std::vector<KeyGrab> grabs_;
  std::vector<KeyGrab> held_elsewhere_;
  int opened_ = 0;
  std::vector<std::vector<KeyGrab>> grab_history_;
  int looks_ = 0;
};

}  // namespace vo::test
