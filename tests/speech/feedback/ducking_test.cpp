// Output ducking and the mute test on an endpoint double: the levels it lowers, saves and puts
// back, failures, the delayed lowering, and the races between a lowering and the restore at the
// end of a recording.

#include "speech/feedback/ducking.h"

#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "support/fake_clock.h"
#include "support/fake_dictation_view.h"
#include "support/scripted_endpoint_volume.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

class DuckingFixture : public testing::Test {
 protected:
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::shared_ptr<test::ScriptedEndpointVolume> endpoint =
      std::make_shared<test::ScriptedEndpointVolume>(0.5f);
  std::shared_ptr<OutputDucking> ducking = std::make_shared<OutputDucking>(endpoint, clock);
};

struct LevelCase {
  const char* name;
  float before;
  float while_ducked;
  std::vector<float> writes;  // by the lowering and the restore together
};

void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << c.name;
}

class DuckingLevels : public DuckingFixture, public testing::WithParamInterface<LevelCase> {};

TEST_P(DuckingLevels, LowersOnlyALouderOutputAndPutsTheSavedLevelBack) {
  const auto& c = GetParam();
  endpoint->set_level(c.before);
  ducking->duck_output_volume();
  EXPECT_EQ(endpoint->level(), c.while_ducked);
  EXPECT_EQ(ducking->saved_output_volume(), c.before);
  ducking->restore_output_volume();
  EXPECT_EQ(endpoint->level(), c.before);
  EXPECT_FALSE(ducking->saved_output_volume());
  EXPECT_EQ(endpoint->writes(), c.writes);
}

INSTANTIATE_TEST_SUITE_P(Cases, DuckingLevels,
                         testing::Values(LevelCase{"Half", 0.50f, 0.12f, {0.12f, 0.50f}},
                                         // Not louder: unchanged, but saved and written back.
                                         LevelCase{"Quieter", 0.10f, 0.10f, {0.10f}},
                                         LevelCase{"AtTheDuckingLevel", 0.12f, 0.12f, {0.12f}},
                                         LevelCase{"Amplified", 1.5f, 0.12f, {0.12f, 1.5f}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DuckingFixture, SecondLoweringDoesNothingAndKeepsTheFirstLevel) {
  ducking->duck_output_volume();
  endpoint->set_level(0.3f);  // the user turns it up while recording
  ducking->duck_output_volume();
  EXPECT_EQ(endpoint->reads(), 1);
  EXPECT_EQ(endpoint->level(), 0.3f);
  ducking->restore_output_volume();
  EXPECT_EQ(endpoint->level(), 0.5f);  // the user's change is overwritten
}

TEST_F(DuckingFixture, RestoreWithNothingSavedTouchesNoEndpoint) {
  ducking->restore_output_volume();
  ducking->restore_before_cue();
  EXPECT_EQ(endpoint->calls(), 0);
}

TEST_F(DuckingFixture, FailuresAreSilentAndLeaveNothingSaved) {
  endpoint->fail_reads("gone");
  ducking->duck_output_volume();
  EXPECT_FALSE(ducking->saved_output_volume());
  EXPECT_TRUE(endpoint->writes().empty());

  endpoint->fail_reads(std::nullopt);
  endpoint->fail_writes("refused");
  ducking->duck_output_volume();
  EXPECT_FALSE(ducking->saved_output_volume());

  // A restore whose write fails loses the level.
  endpoint->fail_writes(std::nullopt);
  ducking->duck_output_volume();
  ASSERT_EQ(ducking->saved_output_volume(), 0.5f);
  endpoint->fail_writes("refused");
  ducking->restore_output_volume();
  EXPECT_FALSE(ducking->saved_output_volume());
  EXPECT_EQ(endpoint->level(), 0.12f);
}

TEST(OutputDucking, WithoutAnEndpointNothingHappens) {
  auto ducking = std::make_shared<OutputDucking>(nullptr, std::make_shared<test::FakeClock>());
  ducking->duck_output_volume();
  EXPECT_FALSE(ducking->saved_output_volume());
  EXPECT_FALSE(ducking->is_microphone_muted());
  ducking->restore_output_volume();
}

TEST_F(DuckingFixture, MuteTestAnswersTrueOnlyForAMutedMicrophone) {
  EXPECT_FALSE(ducking->is_microphone_muted());
  endpoint->set_muted(true);
  EXPECT_TRUE(ducking->is_microphone_muted());
  endpoint->fail_mute("No microphone");  // none, or unreadable
  EXPECT_FALSE(ducking->is_microphone_muted());
}

struct DelayCase {
  const char* name;
  Phase phase;
  float level;
};

void PrintTo(const DelayCase& c, std::ostream* os) {
  *os << c.name;
}

class DelayedDucking : public DuckingFixture, public testing::WithParamInterface<DelayCase> {};

TEST_P(DelayedDucking, LowersAfterTheDelayOnlyWhileRecording) {
  test::FakeDictationView view(GetParam().phase);
  ducking->duck_output_after_delay(view, ducking->restores_so_far());
  EXPECT_EQ(clock->elapsed(), kDuckingDelay);
  EXPECT_EQ(endpoint->level(), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayedDucking,
                         testing::Values(DelayCase{"Recording", Phase::Recording, 0.12f},
                                         DelayCase{"Processing", Phase::Processing, 0.5f},
                                         DelayCase{"Idle", Phase::Idle, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DuckingFixture, ScheduledLoweringRunsOnItsOwnThread) {
  auto view = std::make_shared<test::FakeDictationView>(Phase::Recording);
  ducking->schedule_output_ducking(view);
  for (int i = 0; i < 5000 && !ducking->saved_output_volume(); ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ducking->saved_output_volume(), 0.5f);
  EXPECT_EQ(endpoint->level(), 0.12f);
}

// A stop restores before it changes the phase: a lowering that wakes in between still sees the
// recording phase, yet must not lower the output for a recording that has ended.
TEST_F(DuckingFixture, RecordingEndedBeforeTheWakeIsNotDucked) {
  test::FakeDictationView view(Phase::Recording);
  const auto seen = ducking->restores_so_far();
  ducking->restore_output_volume();  // the stop, phase not yet changed
  ducking->duck_output_after_delay(view, seen);
  EXPECT_EQ(endpoint->level(), 0.5f);
  EXPECT_EQ(endpoint->calls(), 0);
}

TEST_F(DuckingFixture, CueRestoreBeforeTheWakeLeavesTheLoweringDue) {
  test::FakeDictationView view(Phase::Recording);
  const auto seen = ducking->restores_so_far();
  ducking->restore_before_cue();  // the start cue, 50 ms in
  ducking->duck_output_after_delay(view, seen);
  EXPECT_EQ(endpoint->level(), 0.12f);
}

struct RaceCase {
  const char* name;
  bool after_write;  // the stop's restore runs after the lowering wrote 0.12, else after it read
};

void PrintTo(const RaceCase& c, std::ostream* os) {
  *os << c.name;
}

class RestoreDuringLowering : public DuckingFixture,
                              public testing::WithParamInterface<RaceCase> {};

TEST_P(RestoreDuringLowering, LeavesTheOutputAtTheUsersLevel) {
  auto restore = [this] { ducking->restore_output_volume(); };
  if (GetParam().after_write) {
    endpoint->after_next_write(restore);
  } else {
    endpoint->after_next_read(restore);
  }
  test::FakeDictationView view(Phase::Recording);
  ducking->duck_output_after_delay(view, ducking->restores_so_far());
  EXPECT_EQ(endpoint->level(), 0.5f);
  EXPECT_FALSE(ducking->saved_output_volume());
  // A later restore has nothing left to do.
  const int calls = endpoint->calls();
  ducking->restore_output_volume();
  EXPECT_EQ(endpoint->calls(), calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreDuringLowering,
                         testing::Values(RaceCase{"AfterTheRead", false},
                                         RaceCase{"AfterTheWrite", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DuckingFixture, QuitRestoresAndNothingIsLoweredAfterIt) {
  ducking->duck_output_volume();
  ducking->restore_output_volume_on_quit();
  EXPECT_EQ(endpoint->level(), 0.5f);
  ducking->duck_output_volume();
  test::FakeDictationView view(Phase::Recording);
  ducking->duck_output_after_delay(view, ducking->restores_so_far());
  EXPECT_EQ(endpoint->level(), 0.5f);
  EXPECT_FALSE(ducking->saved_output_volume());
}

TEST_F(DuckingFixture, QuitWaitsForALoweringUnderWayAndLeavesTheOutputRestored) {
  std::thread quitting;
  endpoint->after_next_write([&] {
    // The output is at 0.12 and the level not yet saved when the shell quits.
    const auto before = ducking->restores_so_far();
    quitting = std::thread([this] { ducking->restore_output_volume_on_quit(); });
    for (int i = 0; i < 5000 && ducking->restores_so_far() == before; ++i) {
      std::this_thread::sleep_for(1ms);
    }
  });
  ducking->duck_output_volume();
  ASSERT_TRUE(quitting.joinable());
  quitting.join();
  EXPECT_EQ(endpoint->level(), 0.5f);
  EXPECT_EQ(endpoint->writes(), (std::vector<float>{0.12f, 0.5f}));
}

}  // namespace
}  // namespace vo
