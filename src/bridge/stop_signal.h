#pragma once
// The one-shot stop signal between the settings side and one running bridge server. The sending
// end fires it once: when `fire` is called, or when the sender is destroyed without firing, so
// that dropping a stored sender also stops its server. The receiving end runs its callback once,
// on the firing thread, or at once when the signal had already fired.
//
// Both ends may be used from any thread.

#include <functional>
#include <memory>
#include <utility>

namespace vo {

namespace stop_signal_detail {
struct Core;
}

class StopSender;
class StopReceiver;
std::pair<StopSender, StopReceiver> make_stop_signal();

class StopSender {
 public:
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&& other) noexcept;
  StopSender(const StopSender&) = delete;
  StopSender& operator=(const StopSender&) = delete;
  ~StopSender();

  // Fires the signal; later calls do nothing.
  void fire();

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal();
  explicit StopSender(std::shared_ptr<stop_signal_detail::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<stop_signal_detail::Core> core_;
};

class StopReceiver {
 public:
  // True once the signal has fired.
  bool stopped() const;
  // The callback runs once when the signal fires (at once, here, if it already has). It runs on
  // the firing thread and must not wait for anything. A second call replaces a callback that
  // has not run yet.
  void on_stop(std::function<void()> callback);

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal();
  explicit StopReceiver(std::shared_ptr<stop_signal_detail::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<stop_signal_detail::Core> core_;
};

}  // namespace vo
