// The push-to-talk release watch on the test thread in virtual time: each 25 ms sleep is one
// poll, and a script decides per poll what is held. A stop ends the recording's source.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session/keys/chords.h"
#include "session/recording/recording_control.h"
#include "session/session_fixture.h"
#include "support/scripted_key_state.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr Chord kCtrlWin{ChordKind::ModifiersOnly, 0, true, false, false, true};
constexpr Chord kCtrlShift{ChordKind::ModifiersOnly, 0, true, false, true, false};

struct Poll {
  ProcessFlags& flags;
  test::ScriptedKeyState& keys;
  AppState& state;
};

struct WatchCase {
  const char* name;
  Chord chord;
  bool pressed_just_now;  // the press lies 0 ms back (else 1 s)
  // Called inside each poll's sleep with its 1-based number, before the poll looks.
  std::function<void(std::uint64_t, Poll)> script;
  bool stops;
  std::uint64_t polls;  // sleeps taken before the watch ended

  friend void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }
};

void release_ctrl_from(std::uint64_t first, std::uint64_t poll, Poll p) {
  p.flags.ctrl_down = poll < first;
}

class ReleaseWatch : public testing::TestWithParam<WatchCase> {
 protected:
  void SetUp() override { install_key_state(keys); }
  void TearDown() override { install_key_state(nullptr); }

  test::SessionFixture fixture;
  std::shared_ptr<test::ScriptedKeyState> keys = std::make_shared<test::ScriptedKeyState>();
};

TEST_P(ReleaseWatch, StopsAfterTwoReleasedPollsInARow) {
  const WatchCase& c = GetParam();
  AppState& state = *fixture.state;
  ProcessFlags& flags = fixture.app.flags();
  state.session_id = 7;
  state.phase.set(Phase::Recording);
  state.record_source.set(RecordSource::PushToTalk);
  state.ptt_pressed_at.set(fixture.clock->steady_now() - (c.pressed_just_now ? 0ms : 1000ms));
  flags.ctrl_down = true;
  flags.win_down = true;
  flags.ptt_held = true;
  keys->press({vk::kLeftShift});
  fixture.clock->set_on_sleep([&] {
    c.script(fixture.clock->sleeps(), Poll{flags, *keys, state});
  });

  watch_push_to_talk_release(fixture.app, 7, c.chord);

  EXPECT_EQ(fixture.clock->sleeps(), c.polls);
  // The stop of a recording with nothing in the recorder slot drops it as too short.
  EXPECT_EQ(!state.record_source.get().has_value(), c.stops);
  EXPECT_EQ(!flags.ptt_held, c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseWatch,
    testing::Values(
        WatchCase{"TwoReleasedPolls", kCtrlWin, false,
                  [](std::uint64_t n, Poll p) { release_ctrl_from(3, n, p); }, true, 4},
        WatchCase{"OneReleasedPollIsNotEnough", kCtrlWin, false,
                  [](std::uint64_t n, Poll p) {
                    p.flags.ctrl_down = n != 3;
                    if (n == 6) p.state.phase.set(Phase::Processing);
                  },
                  false, 6},
        // A released chord counts as held while the minimum hold runs (22 polls = 550 ms).
        WatchCase{"HeldDuringMinimumHold", kCtrlWin, true,
                  [](std::uint64_t n, Poll p) { release_ctrl_from(1, n, p); }, true, 23},
        WatchCase{"ShiftOfCtrlShiftGoes", kCtrlShift, false,
                  [](std::uint64_t n, Poll p) {
                    if (n == 5) p.keys.release({vk::kLeftShift});
                  },
                  true, 6},
        WatchCase{"NewerSessionEndsTheWatch", kCtrlWin, false,
                  [](std::uint64_t n, Poll p) {
                    p.flags.ctrl_down = false;
                    if (n == 2) ++p.state.session_id;
                  },
                  false, 2},
        WatchCase{"LockedIntoHandsFreeEndsTheWatch", kCtrlWin, false,
                  [](std::uint64_t n, Poll p) {
                    p.flags.ctrl_down = false;
                    if (n == 1) p.state.record_source.set(RecordSource::HandsFree);
                  },
                  false, 1},
        WatchCase{"GivesUpAfter60s", kCtrlWin, false, [](std::uint64_t, Poll) {}, false, 2400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vo
