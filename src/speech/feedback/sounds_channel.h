#pragma once
// The cue channel: an unbounded queue of tone lists from any number of senders to the one cue
// player. A sender is copied to hand it on; the channel counts as closed for the player once
// every copy is gone. Sending never blocks; it fails once the player has dropped its end.

#include <memory>
#include <optional>
#include <utility>

#include "speech/feedback/sounds.h"

namespace vo {

namespace cue_channel_detail {
struct State;
struct SenderLife;
}  // namespace cue_channel_detail

class CueReceiver;

class CueSender {
 public:
  // False when the player is gone; the list is then dropped.
  bool send(CueTones tones) const;

 private:
  friend std::pair<CueSender, CueReceiver> make_cue_channel();
  explicit CueSender(std::shared_ptr<cue_channel_detail::SenderLife> life)
      : life_(std::move(life)) {}

  std::shared_ptr<cue_channel_detail::SenderLife> life_;
};

class CueReceiver {
 public:
  CueReceiver(CueReceiver&&) noexcept = default;
  CueReceiver& operator=(CueReceiver&&) noexcept = default;
  CueReceiver(const CueReceiver&) = delete;
  CueReceiver& operator=(const CueReceiver&) = delete;
  // Later sends fail and lists still queued are dropped.
  ~CueReceiver();

  // The next list in arrival order; waits until one arrives. Nothing once every sender is gone
  // and the queue is empty.
  std::optional<CueTones> receive();

 private:
  friend std::pair<CueSender, CueReceiver> make_cue_channel();
  explicit CueReceiver(std::shared_ptr<cue_channel_detail::State> state)
      : state_(std::move(state)) {}

  std::shared_ptr<cue_channel_detail::State> state_;
};

std::pair<CueSender, CueReceiver> make_cue_channel();

}  // namespace vo
