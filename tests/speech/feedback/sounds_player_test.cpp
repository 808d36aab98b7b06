// The cue player on an output double that the test pulls samples from, as the audio library's
// thread would: what it plays, in which order, the gap between tones, the one output, and its
// ends.

#include "speech/feedback/sounds_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/fake_clock.h"

namespace vo {
namespace {

using test::eventually;

using namespace std::chrono_literals;

// The test pulls from its own thread while the player opens, starts and pauses the output from
// another, so mutex_ guards the state both sides touch. The callback and the started flag live in
// the host rather than in the stream, so it models one open stream at a time.
class PullOutputHost : public AudioHost {
 public:
  // Set this before the player runs, as it is written without the lock. While it holds a value,
  // opening fails with it.
  std::optional<std::string> open_error;

  int opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  bool started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

  // What the device would take next: `count` samples, silence while no stream plays.
  std::vector<float> pull(std::size_t count) {
    std::vector<float> out(count, 0.0f);
    std::lock_guard lock(mutex_);
    // The callback runs under the lock, so a stream being destroyed on the player's thread waits
    // until the fill is over. The callback must not call back into the host, whose mutex is not
    // recursive.
    if (fill_ && started_) fill_(out);
    return out;
  }

  std::shared_ptr<AudioDevice> default_input_device() override { return nullptr; }
  Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() override {
    return std::vector<std::shared_ptr<AudioDevice>>{};
  }
  Result<std::unique_ptr<AudioOutputStream>> open_output_stream(OutputFillCallback fill,
                                                                StreamErrorCallback) override {
    std::lock_guard lock(mutex_);
    // Counted before the error check, so a failed attempt counts too.
    ++opens_;
    if (open_error) return fail(*open_error);
    fill_ = std::move(fill);
    return std::unique_ptr<AudioOutputStream>(new Stream(*this));
  }

 private:
  class Stream : public AudioOutputStream {
   public:
    explicit Stream(PullOutputHost& host) : host_(host) {}
    // Clearing the callback makes later pulls return silence instead of calling into a player that
    // may have ended.
    ~Stream() override {
      std::lock_guard lock(host_.mutex_);
      host_.fill_ = nullptr;
      host_.started_ = false;
    }
    Status start() override {
      std::lock_guard lock(host_.mutex_);
      host_.started_ = true;
      return ok();
    }
    Status pause() override {
      std::lock_guard lock(host_.mutex_);
      // The callback stays in place, so a later start resumes on the same stream without another
      // open.
      host_.started_ = false;
      return ok();
    }

   private:
    PullOutputHost& host_;
  };

  mutable std::mutex mutex_;
  int opens_ = 0;
  bool started_ = false;
  OutputFillCallback fill_;
};

// The reference for what the output must contain. The searches compare floats exactly, so the
// player has to pass the samples of a tone through unchanged.
std::vector<float> tone_samples(const CueTone& tone) {
  SoftTone source(tone);
  std::vector<float> samples;
  while (auto s = source.next_sample()) samples.push_back(*s);
  return samples;
}

// Gives the index of the first complete match at or after `from`, or npos. Passing the end of one
// match as `from` makes the next match lie wholly behind it.
std::size_t find(const std::vector<float>& haystack, const std::vector<float>& needle,
                 std::size_t from = 0) {
  // Without this check an offset past the end would form an invalid iterator.
  if (from > haystack.size()) return std::string::npos;
  auto it = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(),
                        needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<std::size_t>(it - haystack.begin());
}

class CuePlayerTest : public testing::Test {
 protected:
  CuePlayerTest() {
    auto [s, r] = make_cue_channel();
    sender.emplace(std::move(s));
    player = std::async(std::launch::async, [this, r = std::move(r)]() mutable {
      run_cue_player(std::move(r), host, *clock);
    });
  }
  ~CuePlayerTest() override {
    // The player ends only once its senders are gone. This must happen here: members are destroyed
    // in reverse order, so the future would go before the sender, and its destructor would block
    // on a player still waiting for cues.
    sender.reset();
    if (player.valid()) {
      EXPECT_EQ(player.wait_for(5s), std::future_status::ready);
    }
  }

  // Pulls 10 ms at a time, as a device would, until `done` holds for what came out (at most
  // about 8 s of audio).
  template <typename Done>
  std::vector<float> pull_until(Done done) {
    std::vector<float> out;
    // 800 pulls of 480 samples make 384000 samples, 8 s at 48 kHz. The result is returned even if
    // `done` never held, so callers check it again.
    for (int i = 0; i < 800 && !done(out); ++i) {
      auto part = host.pull(480);
      out.insert(out.end(), part.begin(), part.end());
      // A real pause, not one on the fake clock, so that the player's thread can run between
      // pulls.
      std::this_thread::sleep_for(1ms);
    }
    return out;
  }

  // The player's thread uses the host and the clock by reference, so both are declared before the
  // future and outlive it.
  PullOutputHost host;
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::optional<CueSender> sender;
  std::future<void> player;
};

TEST_F(CuePlayerTest, PlaysTheTonesOfACueInOrderWithAGapBetweenThem) {
  const auto tones = cue_tones(CueKind::Success);
  const auto first = tone_samples(tones[0]);
  const auto second = tone_samples(tones[1]);
  ASSERT_TRUE(sender->send(tones));
  auto out = pull_until([&](const auto& o) {
    auto at = find(o, first);
    return at != std::string::npos && find(o, second, at + first.size()) != std::string::npos;
  });
  const std::size_t at_first = find(out, first);
  ASSERT_NE(at_first, std::string::npos) << "the first tone was not played whole";
  ASSERT_NE(find(out, second, at_first + first.size()), std::string::npos)
      << "the second tone was not played whole after the first";
  // The gap between the tones was slept on the player's clock.
  EXPECT_EQ(clock->sleeps(), 1u);
  EXPECT_EQ(clock->elapsed(), kCueToneGap);
}

TEST_F(CuePlayerTest, PlaysCuesOneAfterAnotherOnOneOutput) {
  const auto start = tone_samples(cue_tones(CueKind::Start)[0]);
  const auto stop = tone_samples(cue_tones(CueKind::Stop)[0]);
  ASSERT_TRUE(sender->send(cue_tones(CueKind::Start)));
  // Sent without waiting for the first cue to finish, so the order rests on the channel.
  ASSERT_TRUE(sender->send(cue_tones(CueKind::Stop)));
  auto out = pull_until([&](const auto& o) {
    auto at = find(o, start);
    return at != std::string::npos && find(o, stop, at + start.size()) != std::string::npos;
  });
  const std::size_t at_start = find(out, start);
  ASSERT_NE(at_start, std::string::npos);
  EXPECT_NE(find(out, stop, at_start + start.size()), std::string::npos)
      << "the second cue did not follow the first whole";
  EXPECT_EQ(clock->sleeps(), 0u);  // one tone each: no gap

  ASSERT_TRUE(sender->send(cue_tones(CueKind::Error)));
  const auto error = tone_samples(cue_tones(CueKind::Error)[0]);
  // The result replaces the earlier samples, so a match can only come from this cue.
  out = pull_until([&](const auto& o) { return find(o, error) != std::string::npos; });
  EXPECT_NE(find(out, error), std::string::npos);
  EXPECT_EQ(host.opens(), 1);
}

// An idle output pulls nothing: it is paused before the first cue and again after each one.
TEST_F(CuePlayerTest, TheOutputIsPausedWhileNoCuePlays) {
  const auto start = tone_samples(cue_tones(CueKind::Start)[0]);
  // The open count is part of the condition because an output not yet opened also reads as not
  // started.
  EXPECT_TRUE(eventually([&] { return host.opens() == 1 && !host.started(); }));
  ASSERT_TRUE(sender->send(cue_tones(CueKind::Start)));
  const auto out = pull_until([&](const auto& o) { return find(o, start) != std::string::npos; });
  EXPECT_NE(find(out, start), std::string::npos) << "the cue was not played whole";
  // The last sample is pulled before the player gets to pause, hence the polling.
  EXPECT_TRUE(eventually([&] { return !host.started(); })) << "paused again after the cue";
  EXPECT_EQ(host.opens(), 1);
}

TEST_F(CuePlayerTest, EndsWhenEverySenderIsGone) {
  // The copy keeps the channel open after the original is gone, so the player must still be
  // waiting.
  auto copy = *sender;
  sender.reset();
  EXPECT_EQ(player.wait_for(100ms), std::future_status::timeout) << "a copy still sends";
  { auto drop = std::move(copy); }
  EXPECT_EQ(player.wait_for(5s), std::future_status::ready);
}

TEST(CuePlayer, WithoutAnOutputEveryCueIsSilentlyDropped) {
  PullOutputHost host;
  host.open_error = "no device";
  test::FakeClock clock;
  auto [sender, receiver] = make_cue_channel();
  EXPECT_TRUE(sender.send(cue_tones(CueKind::Start)));  // queued before the player started
  // Runs on the test's own thread with the sender still alive, so a player that waited for cues
  // would hang here.
  run_cue_player(std::move(receiver), host, clock);     // returns at once
  EXPECT_EQ(host.opens(), 1);
  // The player took the receiver and has returned, so a cue can no longer be queued.
  EXPECT_FALSE(sender.send(cue_tones(CueKind::Stop)));
}

}  // namespace
}  // namespace vo
