#include "session/status/dictation_view_adapter.h"

#include <gtest/gtest.h>

#include "session/session_fixture.h"
#include "session/status/status.h"

namespace vo {
namespace {

// The cues and the ducking decide on the live phase and counter, never on a copy taken earlier.
TEST(DictationViewAdapter, FollowsThePhaseAndSharesTheCueCounter) {
  test::SessionFixture f;
  const std::shared_ptr<DictationView> view = make_dictation_view(f.app);

  EXPECT_EQ(view->phase(), Phase::Idle);
  set_phase(f.app, Phase::Recording, "Recording");
  EXPECT_EQ(view->phase(), Phase::Recording);

  f.app.flags().cue_generation.fetch_add(1);
  EXPECT_EQ(view->cue_generation().load(), 1u);
  view->cue_generation().store(7);
  EXPECT_EQ(f.app.flags().cue_generation.load(), 7u);
}

}  // namespace
}  // namespace vo
