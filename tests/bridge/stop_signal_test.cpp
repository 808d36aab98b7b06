// The one-shot stop signal: fired explicitly or by dropping the sender, once, whichever end
// comes first.

#include "bridge/stop_signal.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(StopSignal, FiresOnceWhenFiredOrDropped) {
  int fired = 0;
  {
    auto [sender, receiver] = make_stop_signal();
    receiver.on_stop([&] { ++fired; });
    EXPECT_FALSE(receiver.stopped());
    sender.fire();
    EXPECT_TRUE(receiver.stopped());
    // The repeated call must do nothing, and so must the sender's destructor at the closing brace,
    // which is why the count is read after the scope ends.
    sender.fire();
  }
  EXPECT_EQ(fired, 1) << "fired again when the sender went";

  auto [sender, receiver] = make_stop_signal();
  receiver.on_stop([&] { ++fired; });
  { StopSender dropped = std::move(sender); }
  // The count stands at 1 from the block above, so this one drop brings it to 2.
  EXPECT_TRUE(receiver.stopped());
  EXPECT_EQ(fired, 2);
}

TEST(StopSignal, ACallbackGivenAfterTheSignalRunsAtOnce) {
  auto [sender, receiver] = make_stop_signal();
  sender.fire();
  bool ran = false;
  receiver.on_stop([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(StopSignal, ReplacingAStoredSenderStopsItsServer) {
  auto [first, first_receiver] = make_stop_signal();
  auto [second, second_receiver] = make_stop_signal();
  StopSender stored = std::move(first);
  // Move assignment has to fire the signal `stored` already holds before it takes the new one; the
  // second signal stays live inside `stored`.
  stored = std::move(second);
  EXPECT_TRUE(first_receiver.stopped());
  EXPECT_FALSE(second_receiver.stopped());
}

}  // namespace
}  // namespace vo
