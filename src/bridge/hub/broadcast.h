#pragma once
// A broadcast channel of texts with a bounded backlog: every receiver gets every text sent after
// it subscribed, in the order sent. The channel keeps only the last `capacity` texts; a receiver
// that falls further behind skips the ones it missed and goes on with the oldest still kept.
// Sending never waits for receivers, and a text sent while nobody subscribes is dropped.
//
// All functions may be called from any thread; each receiver belongs to one reader at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vo {

namespace broadcast_detail {
struct Core;
}

class BroadcastReceiver {
 public:
  struct Received {
    std::string text;
    // Texts that fell out of the backlog unread just before this one.
    std::uint64_t skipped = 0;
  };

  BroadcastReceiver(BroadcastReceiver&&) noexcept;
  BroadcastReceiver& operator=(BroadcastReceiver&&) noexcept;
  ~BroadcastReceiver();

  // The next text, or none when nothing new has been sent.
  std::optional<Received> try_receive();
  // Like try_receive, waiting up to `limit` for a text to be sent.
  std::optional<Received> receive_for(std::chrono::milliseconds limit);

  // Called after each send, on the sending thread and outside the channel's lock, so that an
  // event loop can schedule a read. It must return quickly and must not send on this channel. It
  // may still run once while this receiver is being destroyed: capture nothing that dies first.
  void set_wakeup(std::function<void()> wakeup);

 private:
  friend class BroadcastChannel;
  BroadcastReceiver(std::shared_ptr<broadcast_detail::Core> core, std::uint64_t next,
                    std::uint64_t id);

  std::shared_ptr<broadcast_detail::Core> core_;
  std::uint64_t next_ = 0;  // sequence number of the next text to read
  std::uint64_t id_ = 0;
};

class BroadcastChannel {
 public:
  explicit BroadcastChannel(std::size_t capacity);

  // Hands the text to every current receiver; returns how many there were (0: dropped).
  std::size_t send(std::string text);
  BroadcastReceiver subscribe();
  std::size_t receiver_count() const;
  std::size_t capacity() const;

 private:
  std::shared_ptr<broadcast_detail::Core> core_;
};

}  // namespace vo
