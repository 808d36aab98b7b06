/*
 * A mutex-guarded core, shared by the channel and its receivers, holds a ring of texts and a
 * running sequence number. Sending stores a text once and advances that number; a receiver keeps
 * only its own position, so reading means comparing the two and copying a text out. Receivers
 * co-own the core, so one may outlive its channel.
 */
#include "bridge/hub/broadcast.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vo {

namespace broadcast_detail {

struct Core {
  explicit Core(std::size_t capacity) : ring(capacity) {}

  mutable std::mutex lock;
  std::condition_variable sent;
  // Text number n sits at ring[n % capacity] while n >= next_seq - capacity.
  std::vector<std::shared_ptr<const std::string>> ring;
  std::uint64_t next_seq = 0;
  std::uint64_t next_receiver_id = 0;
  std::size_t receivers = 0;
  std::map<std::uint64_t, std::shared_ptr<const std::function<void()>>> wakeups;

  // With 64 slots and next_seq at 70, numbers 6 to 69 are kept and the result is 6. Until the ring
  // has filled, the result is 0, because the unsigned subtraction would wrap.
  std::uint64_t oldest_kept() const { return next_seq > ring.size() ? next_seq - ring.size() : 0; }
};

}  // namespace broadcast_detail

using broadcast_detail::Core;

BroadcastChannel::BroadcastChannel(std::size_t capacity)
    : core_(std::make_shared<Core>(capacity == 0 ? 1 : capacity)) {}

std::size_t BroadcastChannel::send(std::string text) {
  // Holding shared pointers keeps each callback alive after the lock is released, even if its
  // receiver replaces or erases it meanwhile.
  std::vector<std::shared_ptr<const std::function<void()>>> wakeups;
  std::size_t receivers = 0;
  {
    std::lock_guard guard(core_->lock);
    receivers = core_->receivers;
    if (receivers == 0) return 0;
    core_->ring[core_->next_seq % core_->ring.size()] =
        std::make_shared<const std::string>(std::move(text));
    ++core_->next_seq;
    for (const auto& [id, wakeup] : core_->wakeups) wakeups.push_back(wakeup);
  }
  core_->sent.notify_all();
  // The lock is not recursive, so a callback that reads from its receiver here would deadlock if
  // it were still held.
  for (const auto& wakeup : wakeups) (*wakeup)();
  return receivers;
}

BroadcastReceiver BroadcastChannel::subscribe() {
  std::lock_guard guard(core_->lock);
  ++core_->receivers;
  return BroadcastReceiver(core_, core_->next_seq, core_->next_receiver_id++);
}

std::size_t BroadcastChannel::receiver_count() const {
  std::lock_guard guard(core_->lock);
  return core_->receivers;
}

std::size_t BroadcastChannel::capacity() const {
  return core_->ring.size();
}

BroadcastReceiver::BroadcastReceiver(std::shared_ptr<Core> core, std::uint64_t next,
                                     std::uint64_t id)
    : core_(std::move(core)), next_(next), id_(id) {}

BroadcastReceiver::BroadcastReceiver(BroadcastReceiver&& other) noexcept
    : core_(std::move(other.core_)), next_(other.next_), id_(other.id_) {}

BroadcastReceiver& BroadcastReceiver::operator=(BroadcastReceiver&& other) noexcept {
  if (this != &other) {
    // The local takes over the old subscription, and its destructor unregisters it at the end of
    // this block.
    BroadcastReceiver dropped(std::move(*this));
    core_ = std::move(other.core_);
    next_ = other.next_;
    id_ = other.id_;
  }
  return *this;
}

BroadcastReceiver::~BroadcastReceiver() {
  // A moved-from receiver has no core and nothing to unregister.
  if (!core_) return;
  std::lock_guard guard(core_->lock);
  --core_->receivers;
  core_->wakeups.erase(id_);
}

std::optional<BroadcastReceiver::Received> BroadcastReceiver::try_receive() {
  std::lock_guard guard(core_->lock);
  if (next_ >= core_->next_seq) return std::nullopt;
  Received received;
  const std::uint64_t oldest = core_->oldest_kept();
  // At capacity 64, a receiver at 3 with next_seq at 70 reports 3 skipped and continues with text
  // 6.
  if (next_ < oldest) {
    received.skipped = oldest - next_;
    next_ = oldest;
  }
  received.text = *core_->ring[next_ % core_->ring.size()];
  ++next_;
  return received;
}

std::optional<BroadcastReceiver::Received> BroadcastReceiver::receive_for(
    std::chrono::milliseconds limit) {
  {
    std::unique_lock guard(core_->lock);
    if (!core_->sent.wait_for(guard, limit, [&] { return next_ < core_->next_seq; })) {
      return std::nullopt;
    }
  }
  // The lock is free for a moment here, but only this receiver advances next_, so a text is still
  // due; newer sends can at most raise the skipped count.
  return try_receive();
}

void BroadcastReceiver::set_wakeup(std::function<void()> wakeup) {
  std::lock_guard guard(core_->lock);
  if (wakeup) {
    core_->wakeups[id_] = std::make_shared<const std::function<void()>>(std::move(wakeup));
  } else {
    core_->wakeups.erase(id_);
  }
}

}  // namespace vo
