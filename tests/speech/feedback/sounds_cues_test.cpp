// Playing cues: the debounce on the wall clock, the restore before a cue, the one player behind
// the lazily created channel, and the delayed start cue with its generation check.

#include "speech/feedback/sounds_cues.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/fake_dictation_view.h"
#include "support/scripted_endpoint_volume.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Runs FeedbackCues on a fake clock and turns what its player receives back into cue kinds. The
// fixture's player is a thread that collects tone lists until the channel closes; played() drops
// the cues to close it, joins the thread and maps each list through kind_of. A test therefore
// plays its cues first and calls played() last, since no cues object is left afterwards. The later
// tests change the generation or play another cue during the start cue's delay, to check when that
// cue is dropped.
std::optional<CueKind> kind_of(const CueTones& tones) {
  for (CueKind kind : {CueKind::Start, CueKind::Stop, CueKind::Success, CueKind::Error}) {
    if (cue_tones(kind) == tones) return kind;
  }
  return std::nullopt;
}

// Cues on virtual time, with a player that only collects what it is sent.
class CueFixture : public testing::Test {
 protected:
  CueFixture() {
    // The player may be started on a delayed thread: the collector is handed over under the lock.
    cues = std::make_shared<FeedbackCues>(clock, ducking, [this](CueReceiver receiver) {
      std::lock_guard lock(mutex);
      // Counts how often a player is started; it stays 0 until a cue or a sender first needs the
      // channel.
      ++launches;
      collector = std::thread([this, receiver = std::move(receiver)]() mutable {
        // receive gives nothing once the channel has closed, which ends the loop. The lock is
        // taken only after a list has arrived, so the mutex is free while the thread waits.
        while (auto tones = receiver.receive()) {
          std::lock_guard lock(mutex);
          received.push_back(*tones);
        }
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
      });
    });
  }

  // A test that never called played() still needs its collector joined, because destroying a
  // joinable thread ends the program. After played() the pointer is null and nothing is done
  // twice.
  ~CueFixture() override {
    if (cues) played();
  }

  // Drops the cues (and with them the channel's sender) and returns the kinds the player was
  // sent, in order. Waits at most 5 s for a delayed thread still holding the cues.
  std::vector<CueKind> played() {
    // The weak pointer shows when the last owner is gone. A delayed thread holds its own share, so
    // its cue can still arrive before the channel closes.
    std::weak_ptr<FeedbackCues> still_held = cues;
    cues.reset();
    for (int i = 0; i < 5000 && !still_held.expired(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(still_held.expired()) << "a delayed thread still holds the cues";
    std::thread finished;
    {
      std::unique_lock lock(mutex);
      // No collector means that no player was ever started, so nothing was sent.
      if (!collector.joinable()) return {};
      if (!changed.wait_for(lock, 5s, [&] { return closed; })) {
        ADD_FAILURE() << "the cue channel did not close";
        collector.detach();
        return {};
      }
      finished = std::move(collector);
    }
    finished.join();
    std::vector<CueKind> kinds;
    // The collector has been joined, so the list can be read without the lock.
    for (const auto& tones : received) {
      auto kind = kind_of(tones);
      EXPECT_TRUE(kind) << "a list that is no cue";
      if (kind) kinds.push_back(*kind);
    }
    return kinds;
  }

  // Members are initialised in this order, and ducking needs the clock and the endpoint to exist
  // already.
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::shared_ptr<test::ScriptedEndpointVolume> endpoint =
      std::make_shared<test::ScriptedEndpointVolume>(0.5f);
  std::shared_ptr<OutputDucking> ducking = std::make_shared<OutputDucking>(endpoint, clock);
  std::shared_ptr<FeedbackCues> cues;
  // Atomic because tests read it without the mutex, while a delayed thread may be the one that
  // starts the player.
  std::atomic<int> launches{0};

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CueTones> received;
  bool closed = false;
  std::thread collector;
};

struct CueStep {
  std::chrono::milliseconds after;  // since the step before
  CueKind kind;
};

struct DebounceCase {
  const char* name;
  std::vector<CueStep> steps;
  std::vector<CueKind> heard;
};

void PrintTo(const DebounceCase& c, std::ostream* os) {
  *os << c.name;
}

class CueDebounceTable : public CueFixture, public testing::WithParamInterface<DebounceCase> {};

TEST_P(CueDebounceTable, SkipsCuesThatFollowTooClosely) {
  for (const auto& step : GetParam().steps) {
    // Only this call moves the time, so the gaps are exact to the millisecond.
    clock->advance(step.after);
    cues->play_cue(step.kind);
  }
  EXPECT_EQ(played(), GetParam().heard);
}

using K = CueKind;
// The new cue's kind sets the required gap, measured from the last cue played, whatever its kind:
// a start passes at 200 ms but not at 199. In the last case the error at 30 ms is skipped and
// leaves the stop's time in place, so the one at 45 ms is measured from the stop and passes;
// measured from the skipped error, 15 ms would be too short.
INSTANTIATE_TEST_SUITE_P(
    Cases, CueDebounceTable,
    testing::Values(
        DebounceCase{"FirstCuePasses", {{0ms, K::Start}}, {K::Start}},
        DebounceCase{"Success100AfterStop", {{0ms, K::Stop}, {100ms, K::Success}}, {K::Stop}},
        DebounceCase{
            "Success130AfterStop", {{0ms, K::Stop}, {130ms, K::Success}}, {K::Stop, K::Success}},
        DebounceCase{"Start150AfterStop", {{0ms, K::Stop}, {150ms, K::Start}}, {K::Stop}},
        DebounceCase{"Start150AfterSuccess", {{0ms, K::Success}, {150ms, K::Start}}, {K::Success}},
        DebounceCase{"Start150AfterError", {{0ms, K::Error}, {150ms, K::Start}}, {K::Error}},
        DebounceCase{"Errors30Apart", {{0ms, K::Error}, {30ms, K::Error}}, {K::Error}},
        DebounceCase{"Errors50Apart", {{0ms, K::Error}, {50ms, K::Error}}, {K::Error, K::Error}},
        DebounceCase{"Start199AfterStart", {{0ms, K::Start}, {199ms, K::Start}}, {K::Start}},
        DebounceCase{
            "Start200AfterStart", {{0ms, K::Start}, {200ms, K::Start}}, {K::Start, K::Start}},
        DebounceCase{
            "NewKindsIntervalCounts", {{0ms, K::Start}, {50ms, K::Stop}}, {K::Start, K::Stop}},
        DebounceCase{"SkippedCueLeavesTheLastTime",
                     {{0ms, K::Stop}, {30ms, K::Error}, {15ms, K::Error}},
                     {K::Stop, K::Error}}),
    [](const auto& info) { return std::string(info.param.name); });

// A time before the last cue counts as too soon. After the 10 s are made up, the second error
// comes 39 ms after the stop and is still skipped; the third comes at 40 ms and plays.
TEST_F(CueFixture, ClockSetBackSkipsCuesUntilItPassesTheLastCue) {
  cues->play_cue(CueKind::Stop);
  clock->set_wall_start(
      UtcTime(test::FakeClock::kDefaultWallStart - 10s));  // now 10 s before the cue
  cues->play_cue(CueKind::Error);
  clock->advance(10s + 39ms);
  cues->play_cue(CueKind::Error);
  clock->advance(1ms);
  cues->play_cue(CueKind::Error);
  EXPECT_EQ(played(), (std::vector<CueKind>{CueKind::Stop, CueKind::Error}));
}

// 1,999,999,999 ns is just under 2000 ms and must give 1999. The result is unsigned, so a time
// before the epoch would wrap to a huge number if it were not made zero.
TEST(UnixMillis, TruncatesAndTreatsTimesBeforeTheEpochAsZero) {
  EXPECT_EQ(unix_millis(UtcTime(1'999'999'999ns)), 1999u);
  EXPECT_EQ(unix_millis(UtcTime(0ns)), 0u);
  EXPECT_EQ(unix_millis(UtcTime(-5s)), 0u);
}

// The first error comes 10 ms after the stop and is debounced, so the output must stay lowered.
// The second comes at 110 ms, plays, and puts the level back to 0.5 first.
TEST_F(CueFixture, RestoresALoweredOutputBeforeACueButNotForASkippedOne) {
  cues->play_cue(CueKind::Stop);
  ducking->duck_output_volume();
  ASSERT_EQ(endpoint->level(), 0.12f);
  clock->advance(10ms);
  cues->play_cue(CueKind::Error);  // skipped
  EXPECT_EQ(endpoint->level(), 0.12f);
  clock->advance(100ms);
  cues->play_cue(CueKind::Error);
  EXPECT_EQ(endpoint->level(), 0.5f);
  EXPECT_FALSE(ducking->saved_output_volume());
}

// Dropping the warm-up sender must not close the channel, because the later cues still go to the
// same player. The 1 s steps keep the debounce out of the way.
TEST_F(CueFixture, StartsOnePlayerForEveryCueAndSender) {
  { auto warm_up = cues->cue_sender(); }
  EXPECT_EQ(launches.load(), 1);
  for (int i = 0; i < 3; ++i) {
    clock->advance(1s);
    cues->play_cue(CueKind::Success);
  }
  EXPECT_EQ(launches.load(), 1);
  EXPECT_EQ(played().size(), 3u);
}

TEST(FeedbackCues, CuesAreDroppedSilentlyWhenThePlayerIsGone) {
  auto clock = std::make_shared<test::FakeClock>();
  // A player that could not open its output drops its end at once.
  auto cues = std::make_shared<FeedbackCues>(clock, nullptr, [](CueReceiver) {});
  cues->play_cue(CueKind::Start);
  EXPECT_FALSE(cues->cue_sender().send(cue_tones(CueKind::Stop)));
  clock->advance(100ms);
  cues->play_cue(CueKind::Start);  // still debounced against the dropped cue
  SUCCEED();
}

TEST_F(CueFixture, StartCuePlaysFiftyMillisecondsLaterWhenItsStartStands) {
  test::FakeDictationView view(Phase::Recording);
  view.cue_generation() = 5;
  // This call runs on the test's own thread; its 50 ms sleep only moves the fake clock.
  cues->play_start_cue_later(5, view);
  EXPECT_EQ(clock->elapsed(), 50ms);
  EXPECT_EQ(played(), std::vector<CueKind>{CueKind::Start});
}

struct StartRaceCase {
  const char* name;
  // Runs inside the start cue's sleep, after its generation was handed over and before it is
  // checked.
  std::function<void(test::FakeDictationView&, FeedbackCues&)> meanwhile;
  std::vector<CueKind> heard;
};

void PrintTo(const StartRaceCase& c, std::ostream* os) {
  *os << c.name;
}

class StartCueRace : public CueFixture, public testing::WithParamInterface<StartRaceCase> {};

TEST_P(StartCueRace, DropsTheStartCueWhenItsStartNoLongerStands) {
  test::FakeDictationView view(Phase::Recording);
  view.cue_generation() = 5;
  FeedbackCues& raw = *cues;
  clock->set_on_sleep([&] { GetParam().meanwhile(view, raw); });
  cues->play_start_cue_later(5, view);
  // The hook refers to locals of this test, so it is removed before they go out of scope.
  clock->set_on_sleep(nullptr);
  EXPECT_EQ(played(), GetParam().heard);
}

// The start cue carries generation 5, so 6 or 9 drops it. In the stop case the generation still
// matches, but the start comes at most 50 ms after the stop, under its 200 ms gap. With nothing
// changed, the cue plays.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartCueRace,
    testing::Values(
        StartRaceCase{
            "NewSessionBegan", [](auto& view, auto&) { view.cue_generation().fetch_add(1); }, {}},
        StartRaceCase{
            "AnotherStartScheduled", [](auto& view, auto&) { view.cue_generation().store(9); }, {}},
        StartRaceCase{"StopCueSuppressesItThroughTheDebounce",
                      [](auto&, auto& cues) { cues.play_cue(CueKind::Stop); },
                      {CueKind::Stop}},
        StartRaceCase{"CancellingLeavesTheGeneration", [](auto&, auto&) {}, {CueKind::Start}}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds the start cue's thread inside its 50 ms sleep until the test lets it go.
class SleepGate {
 public:
  // Reports its arrival before waiting. The 5 s limit keeps a failed test from leaving the thread
  // stuck.
  void wait_inside_sleep() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 5s, [&] { return released_; });
  }
  // The flag is checked as well as the signal, so a thread that entered earlier is not missed.
  bool wait_until_entered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST_F(CueFixture, ScheduledStartCueOfAnEarlierSessionIsDroppedWhenANewOneBegins) {
  auto view = std::make_shared<test::FakeDictationView>(Phase::Recording);
  SleepGate gate;
  clock->set_on_sleep([&] { gate.wait_inside_sleep(); });
  cues->schedule_start_cue(true, 7, view);
  // The generation must be stored by the time the call returns, so that a recording begun right
  // afterwards can outdate it.
  EXPECT_EQ(view->cue_generation().load(), 7u);
  // Waiting here puts the change from 7 to 8 between the scheduling and the check, not before the
  // thread has started.
  ASSERT_TRUE(gate.wait_until_entered());
  view->cue_generation().fetch_add(1);  // the next recording begins
  gate.release();
  EXPECT_TRUE(played().empty());
}

TEST_F(CueFixture, ScheduledStartCuePlaysOnItsOwnThread) {
  auto view = std::make_shared<test::FakeDictationView>(Phase::Recording);
  cues->schedule_start_cue(true, 7, view);
  // played() gives up the fixture's share at once, and the scheduled thread's own share keeps the
  // cues alive until its cue is sent.
  EXPECT_EQ(played(), std::vector<CueKind>{CueKind::Start});
  EXPECT_EQ(view->cue_generation().load(), 7u);
}

TEST_F(CueFixture, DisabledStartCueTouchesNothing) {
  auto view = std::make_shared<test::FakeDictationView>(Phase::Recording);
  view->cue_generation() = 3;
  cues->schedule_start_cue(false, 7, view);
  EXPECT_EQ(view->cue_generation().load(), 3u);
  EXPECT_TRUE(played().empty());
  // No sleep and no launch show that neither the delay nor the channel was started.
  EXPECT_EQ(clock->sleeps(), 0u);
  EXPECT_EQ(launches.load(), 0);
}

}  // namespace
}  // namespace vo
