/*
 * Checks the starting values of the shared session state, the reset of the keyboard hook's flags,
 * and that copies of the application handle all refer to the same state, flags and tray.
 */
#include "session/app_state.h"

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace vo {
namespace {

TEST(AppState, StartsWithTheInitialValues) {
  AppConfig settings;
  settings.model = "whisper-1";
  auto clock = std::make_shared<test::FakeClock>();
  AppState state(settings, nullptr, clock);
  EXPECT_FALSE(*state.cancel_requested);
  EXPECT_FALSE(state.processing_gate->held());
  // An assertion, because the next line dereferences the hub.
  ASSERT_NE(state.bridge_hub, nullptr);
  EXPECT_FALSE(state.bridge_hub->extension_connected());
  EXPECT_EQ(state.config.get().model, "whisper-1");
  EXPECT_FALSE(state.recording.recording.has_value());
  EXPECT_FALSE(state.last_transcript.get().has_value());
  // The idle status already carries its text, and the third field starts empty.
  EXPECT_EQ(state.status.get(), (OverlayState{"idle", "Ready", std::nullopt}));
  EXPECT_EQ(state.session_id.load(), 0u);
  EXPECT_FALSE(state.ptt_pressed_at.get().has_value());
  EXPECT_EQ(state.live_session.get(), nullptr);
  EXPECT_EQ(state.phase.get(), Phase::Idle);
  EXPECT_FALSE(state.record_source.get().has_value());
  EXPECT_FALSE(state.countdown_shown.load());
}

TEST(AppState, RecordSourceTexts) {
  EXPECT_EQ(record_source_text(RecordSource::PushToTalk), "ptt");
  EXPECT_EQ(record_source_text(RecordSource::HandsFree), "handsfree");
}

TEST(ProcessFlags, ClearingTheHookFlagsLeavesCancelAndCueAlone) {
  ProcessFlags flags;
  // Every flag is set first, so the checks below tell a cleared flag from one that was never set.
  flags.ptt_held = flags.ptt_latched = flags.ctrl_down = flags.win_down = true;
  flags.cancel_armed = true;
  flags.cue_generation = 7;
  flags.clear_hook_flags();
  EXPECT_FALSE(flags.ptt_held || flags.ptt_latched || flags.ctrl_down || flags.win_down);
  EXPECT_TRUE(flags.cancel_armed);
  EXPECT_EQ(flags.cue_generation.load(), 7u);
}

TEST(ApplicationHandle, CopiesShareStateFlagsAndTray) {
  test::SessionFixture f;
  // The copy is const, yet changes made through it show in the original: a handle refers to shared
  // data and holds none of its own.
  const ApplicationHandle copy = f.app;
  copy.flags().cancel_armed = true;
  EXPECT_TRUE(f.app.flags().cancel_armed);
  EXPECT_EQ(&copy.state(), f.state.get());
  EXPECT_EQ(copy.tray(), f.tray);
  // Replacing the tray through one copy replaces it for all of them, so the tray pointer itself is
  // shared.
  copy.set_tray(nullptr);
  EXPECT_EQ(f.app.tray(), nullptr);
  copy.emit("velmora-ondrel://toast", "\"hi\"");
  copy.emit_to("main", "velmora-ondrel://toast", "\"hi\"");
  // Both calls reach the same recorder in order, so index 1 is the one addressed to a window.
  ASSERT_EQ(f.events->events().size(), 2u);
  EXPECT_EQ(f.events->events()[1].window, "main");
}

}  // namespace
}  // namespace vo
