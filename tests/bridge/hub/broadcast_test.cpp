// The hub's broadcast ring: every listener gets every event in order, a slow one skips ahead,
// and sending never waits.

#include "bridge/hub/broadcast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vo {
namespace {

// Sends numbered texts through a BroadcastChannel and checks what its receivers read, lose and
// count. send() returns how many receivers are subscribed at that moment, and each receiver reads
// at its own pace from the point where it subscribed. try_receive() comes back empty once nothing
// is left, which is what ends the loop in drain(). drain() drops the skipped counts, so the tests
// about lost events read one event at a time instead.
std::vector<std::string> drain(BroadcastReceiver& receiver) {
  std::vector<std::string> texts;
  while (auto received = receiver.try_receive()) texts.push_back(received->text);
  return texts;
}

TEST(Broadcast, ParkedListenerKeepsTheNewest64AndSkipsTheRest) {
  BroadcastChannel channel(64);
  BroadcastReceiver parked = channel.subscribe();
  // 100 events go into 64 places, so e0 to e35 are overwritten and the first one readable is e36,
  // with skipped at 36. The gap is reported once; the reads after it show 0.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(channel.send("e" + std::to_string(i)), 1u);

  auto first = parked.try_receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "e36");
  EXPECT_EQ(first->skipped, 36u);
  std::vector<std::string> rest{first->text};
  while (auto received = parked.try_receive()) {
    EXPECT_EQ(received->skipped, 0u);
    rest.push_back(received->text);
  }
  ASSERT_EQ(rest.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(rest[i], "e" + std::to_string(36 + i));

  // It goes on normally afterwards.
  channel.send("e100");
  auto next = parked.try_receive();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "e100");
  EXPECT_EQ(next->skipped, 0u);
}

TEST(Broadcast, ASlowListenerDoesNotHoldBackAFastOne) {
  BroadcastChannel channel(64);
  BroadcastReceiver slow = channel.subscribe();
  BroadcastReceiver fast = channel.subscribe();
  for (int i = 0; i < 200; ++i) {
    channel.send(std::to_string(i));
    auto got = fast.try_receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, std::to_string(i));
    EXPECT_EQ(got->skipped, 0u);
  }
  // The slow listener never read: 200 sent minus 64 kept gives 136 skipped. The fast one reads
  // after every send and loses nothing.
  EXPECT_EQ(slow.try_receive()->skipped, 136u);
}

TEST(Broadcast, ListenersGetOnlyWhatIsSentAfterTheySubscribed) {
  BroadcastChannel channel(64);
  EXPECT_EQ(channel.send("nobody listens"), 0u);
  BroadcastReceiver early = channel.subscribe();
  channel.send("a");
  BroadcastReceiver late = channel.subscribe();
  EXPECT_EQ(channel.send("b"), 2u);
  EXPECT_EQ(drain(early), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(drain(late), (std::vector<std::string>{"b"}));
}

TEST(Broadcast, DroppedReceiversStopCounting) {
  BroadcastChannel channel(64);
  {
    BroadcastReceiver a = channel.subscribe();
    BroadcastReceiver b = channel.subscribe();
    // Moving a receiver carries its subscription along, so the count is 2 and not 3, and the
    // moved-from object takes nothing off twice when the block ends.
    BroadcastReceiver moved = std::move(b);
    EXPECT_EQ(channel.receiver_count(), 2u);
  }
  EXPECT_EQ(channel.receiver_count(), 0u);
  EXPECT_EQ(channel.send("gone"), 0u);
  BroadcastReceiver fresh = channel.subscribe();
  EXPECT_FALSE(fresh.try_receive());
}

// Four threads with 16 events each make 64, exactly the capacity, so nothing is overwritten
// although nobody reads until the senders are done.
TEST(Broadcast, ManySendersOneOrderForEveryListener) {
  BroadcastChannel channel(64);
  BroadcastReceiver a = channel.subscribe();
  BroadcastReceiver b = channel.subscribe();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 16; ++i) channel.send(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (auto& sender : senders) sender.join();
  const auto seen_a = drain(a);
  EXPECT_EQ(seen_a.size(), 64u);
  // The interleaving differs from run to run, so the two listeners are compared with each other
  // and not with a fixed list.
  EXPECT_EQ(seen_a, drain(b));
  // Each sender's own events keep their order.
  for (int t = 0; t < 4; ++t) {
    int last = -1;
    for (const auto& text : seen_a) {
      // rfind with position 0 is a prefix test. Thread numbers have one digit, so substr(2) is the
      // event number: "3:15" gives 15.
      if (text.rfind(std::to_string(t) + ":", 0) != 0) continue;
      const int i = std::stoi(text.substr(2));
      EXPECT_GT(i, last);
      last = i;
    }
  }
}

TEST(Broadcast, WakeupAndBoundedReceiveSeeASendFromAnotherThread) {
  BroadcastChannel channel(64);
  BroadcastReceiver receiver = channel.subscribe();
  // Atomic because the callback may run on the sending thread.
  std::atomic<int> wakeups{0};
  receiver.set_wakeup([&] { ++wakeups; });
  std::thread sender([&] { channel.send("hello"); });
  auto received = receiver.receive_for(std::chrono::seconds(5));
  // Once joined, send() has returned, so the wakeup count below no longer depends on timing.
  sender.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->text, "hello");
  EXPECT_EQ(wakeups.load(), 1);
  // With the callback cleared, the next send leaves the count at 1.
  receiver.set_wakeup(nullptr);
  channel.send("again");
  EXPECT_EQ(wakeups.load(), 1);
}

}  // namespace
}  // namespace vo
