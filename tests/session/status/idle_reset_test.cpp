// The delayed return to idle acts only when the phase is idle when it wakes.

#include "session/status/idle_reset.h"

#include <gtest/gtest.h>

#include "session/session_fixture.h"
#include "session/status/status.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;

// Raises the four flags that any_hook_flag reads, and cancel_armed as well, which the tests check
// on its own because it can be cleared at another time.
void raise_all_flags(ProcessFlags& flags) {
  flags.ptt_held = true;
  flags.ptt_latched = true;
  flags.ctrl_down = true;
  flags.win_down = true;
  flags.cancel_armed = true;
}

// True while even one of the four is up, so an EXPECT_FALSE on it proves all four cleared, while
// an EXPECT_TRUE proves only that not all were. cancel_armed stays out: the soon and later resets
// clear it when called, these four only when the reset acts.
bool any_hook_flag(const ProcessFlags& flags) {
  return flags.ptt_held || flags.ptt_latched || flags.ctrl_down || flags.win_down;
}

TEST(IdleReset, ActsAtTheDelayWhenIdle) {
  SessionFixture f;
  f.state->status.set(OverlayState{"done", "Done", std::nullopt});
  raise_all_flags(f.app.flags());
  reset_to_idle_after(f.app, 1400ms);

  // One millisecond short of the delay, so neither the status nor the flags may have changed yet.
  f.clock->advance(1399ms);
  EXPECT_EQ(f.state->status.get().phase, "done");
  EXPECT_TRUE(any_hook_flag(f.app.flags()));
  EXPECT_TRUE(f.app.flags().cancel_armed);

  f.clock->advance(1ms);
  EXPECT_EQ(f.state->status.get(), (OverlayState{"idle", "Idle", std::nullopt}));
  EXPECT_FALSE(any_hook_flag(f.app.flags()));
  EXPECT_FALSE(f.app.flags().cancel_armed);
  // The pill is updated; no status event is sent.
  f.main_thread->run_pending();
  EXPECT_EQ(f.events->names(),
            (std::vector<std::string>{"velmora-ondrel://overlay", "velmora-ondrel://overlay"}));
}

TEST(IdleReset, LeavesANewerRecordingOrProcessingAlone) {
  for (Phase busy : {Phase::Recording, Phase::Processing}) {
    SCOPED_TRACE(std::string(phase_text(busy)));
    SessionFixture f;
    f.state->record_source.set(RecordSource::HandsFree);
    // Scheduled while the phase is still idle; the phase turns busy only afterwards, so the reset
    // has to look at the phase when it wakes.
    reset_to_idle_after(f.app, 2400ms);
    set_phase(f.app, busy, "busy");
    set_status(f.app, std::string(phase_text(busy)), "busy");
    const OverlayState shown = f.state->status.get();
    raise_all_flags(f.app.flags());
    // Drains what set_phase and set_status queued and recorded, so the zero jobs and the empty
    // event list below speak for the reset alone.
    f.main_thread->run_pending();
    f.events->clear();

    f.clock->advance(3s);
    EXPECT_EQ(f.state->status.get(), shown);
    EXPECT_TRUE(any_hook_flag(f.app.flags()));
    EXPECT_EQ(f.main_thread->run_pending(), 0u);
    EXPECT_TRUE(f.events->events().empty());
  }
}

TEST(IdleReset, TwoPendingResetsEachActWhenIdle) {
  SessionFixture f;
  reset_to_idle_soon(f.app);
  reset_to_idle_later(f.app, 2400ms);
  // Only the first reset is due here. The second wakes at 1400 + 1000 = 2400 ms, and each one
  // posts a single main-thread job.
  f.clock->advance(1400ms);
  EXPECT_EQ(f.main_thread->run_pending(), 1u);
  // Changes the status but not the phase, which is still idle, so the second reset overwrites this
  // text.
  f.state->status.set(OverlayState{"empty", "changed meanwhile", std::nullopt});
  f.clock->advance(1000ms);
  EXPECT_EQ(f.main_thread->run_pending(), 1u);
  EXPECT_EQ(f.state->status.get(), (OverlayState{"idle", "Idle", std::nullopt}));
}

TEST(IdleReset, SoonAndLaterDisarmTheCancelKeyAtOnce) {
  SessionFixture f;
  f.app.flags().cancel_armed = true;
  f.app.flags().ptt_held = true;
  reset_to_idle_soon(f.app);
  EXPECT_FALSE(f.app.flags().cancel_armed);
  EXPECT_TRUE(f.app.flags().ptt_held);  // the hook flags wait for the reset itself

  // Armed again so that the later variant has to clear it itself.
  f.app.flags().cancel_armed = true;
  reset_to_idle_later(f.app, 3200ms);
  EXPECT_FALSE(f.app.flags().cancel_armed);
  // The second call does not replace the first: both jobs wait, as the clock has not moved.
  EXPECT_EQ(f.clock->pending_jobs(), 2u);
}

TEST(IdleReset, RecordingBetweenScheduleAndWakeKeepsItsStatus) {
  SessionFixture f;
  reset_to_idle_soon(f.app);
  f.clock->advance(500ms);
  f.state->record_source.set(RecordSource::PushToTalk);
  set_phase(f.app, Phase::Recording, "Listening…");
  set_status(f.app, "recording", "Release Ctrl+Super to stop · Space locks hands-free");
  // 500 + 900 = 1400 ms, the moment the soon reset wakes, now with a recording under way.
  f.clock->advance(900ms);
  EXPECT_EQ(f.state->status.get().phase, "recording");
  EXPECT_EQ(f.state->status.get().recordSource, "ptt");
}

}  // namespace
}  // namespace vo
