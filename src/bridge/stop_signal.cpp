/*
 * Keeps the signal as one shared core with a fired flag and at most one callback. Firing and
 * registering both decide under the lock but call the callback after releasing it, so a callback
 * may use the signal again without deadlock.
 */
#include "bridge/stop_signal.h"

#include <mutex>

namespace vo {

namespace stop_signal_detail {

struct Core {
  std::mutex lock;
  bool fired = false;
  std::function<void()> callback;

  void fire() {
    std::function<void()> run;
    {
      std::lock_guard guard(lock);
      if (fired) return;
      fired = true;
      run = std::exchange(callback, nullptr);
    }
    if (run) run();
  }
};

}  // namespace stop_signal_detail

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    // The old signal has to fire before the move, which drops this sender's hold on it.
    fire();
    core_ = std::move(other.core_);
  }
  return *this;
}

StopSender::~StopSender() {
  fire();
}

void StopSender::fire() {
  // A moved-from sender has no core and fires nothing.
  if (core_) core_->fire();
}

bool StopReceiver::stopped() const {
  std::lock_guard guard(core_->lock);
  return core_->fired;
}

void StopReceiver::on_stop(std::function<void()> callback) {
  {
    std::lock_guard guard(core_->lock);
    if (!core_->fired) {
      core_->callback = std::move(callback);
      return;
    }
  }
  // Still holds the callback here: it was moved from only on the branch that returned.
  if (callback) callback();
}

std::pair<StopSender, StopReceiver> make_stop_signal() {
  auto core = std::make_shared<stop_signal_detail::Core>();
  return {StopSender(core), StopReceiver(core)};
}

}  // namespace vo
