#include "speech/feedback/sounds_channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vo {
namespace cue_channel_detail {

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<CueTones> queue;
  bool senders_gone = false;
  bool receiver_gone = false;
};

// Shared by every copy of one channel's sender; its end is the end of all senders.
struct SenderLife {
  explicit SenderLife(std::shared_ptr<State> s) : state(std::move(s)) {}
  ~SenderLife() {
    {
      std::lock_guard lock(state->mutex);
      state->senders_gone = true;
    }
    state->changed.notify_all();
  }
  SenderLife(const SenderLife&) = delete;
  SenderLife& operator=(const SenderLife&) = delete;

  std::shared_ptr<State> state;
};

}  // namespace cue_channel_detail

using cue_channel_detail::SenderLife;
using cue_channel_detail::State;

bool CueSender::send(CueTones tones) const {
  State& state = *life_->state;
  {
    std::lock_guard lock(state.mutex);
    if (state.receiver_gone) return false;
    state.queue.push_back(std::move(tones));
  }
  state.changed.notify_one();
  return true;
}

CueReceiver::~CueReceiver() {
  if (!state_) return;  // moved from
  std::deque<CueTones> dropped;
  std::lock_guard lock(state_->mutex);
  state_->receiver_gone = true;
  dropped.swap(state_->queue);
}

std::optional<CueTones> CueReceiver::receive() {
  std::unique_lock lock(state_->mutex);
  // Unbounded on purpose: the player has nothing else to do until a cue arrives or the channel
  // closes, and both wake this wait.
  state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders_gone; });
  if (state_->queue.empty()) return std::nullopt;
  CueTones tones = std::move(state_->queue.front());
  state_->queue.pop_front();
  return tones;
}

std::pair<CueSender, CueReceiver> make_cue_channel() {
  auto state = std::make_shared<State>();
  return {CueSender(std::make_shared<SenderLife>(state)), CueReceiver(state)};
}

}  // namespace vo
