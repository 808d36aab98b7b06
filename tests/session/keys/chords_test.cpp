// The chord tests against the keys that are down: the exact modifier test, the push-to-talk press
// test with the key being pressed counted down, and the hold test of the release checks.

#include "session/keys/chords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_key_state.h"

namespace vo {
namespace {

using test::ScriptedKeyState;

constexpr Chord kCtrlWin{ChordKind::ModifiersOnly, 0, true, false, false, true};
constexpr Chord kCtrlShift{ChordKind::ModifiersOnly, 0, true, false, true, false};
constexpr Chord kShiftAltZ{ChordKind::WithKey, 0x5A, false, true, true, false};

struct MatchCase {
  const char* name;
  Chord chord;
  std::vector<std::uint32_t> down;
  std::uint32_t key;  // the key of the event, 0 for none
  bool key_down;
  bool matches;

  friend void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }
};

class PttChordMatches : public testing::TestWithParam<MatchCase> {};

TEST_P(PttChordMatches, ComparesAllFourModifiersExactly) {
  const MatchCase& c = GetParam();
  ScriptedKeyState keys;
  for (auto key : c.down) keys.press({key});
  EXPECT_EQ(ptt_chord_matches(keys, c.chord, c.key, c.key_down), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PttChordMatches,
    testing::Values(
        MatchCase{"BothDown", kCtrlWin, {vk::kLeftControl, vk::kLeftWin}, 0, false, true},
        MatchCase{"RightWinCounts", kCtrlWin, {vk::kRightControl, vk::kRightWin}, 0, false, true},
        // The key being pressed is not yet down in the key state.
        MatchCase{"PressedWinCountsDown", kCtrlWin, {vk::kLeftControl}, vk::kLeftWin, true, true},
        MatchCase{"ReleasedCtrlCountsUp",
                  kCtrlWin,
                  {vk::kLeftControl, vk::kLeftWin},
                  vk::kLeftControl,
                  false,
                  false},
        MatchCase{"ExtraShift",
                  kCtrlWin,
                  {vk::kLeftControl, vk::kLeftWin, vk::kLeftShift},
                  0,
                  false,
                  false},
        MatchCase{"ExtraShiftBeingPressed",
                  kCtrlWin,
                  {vk::kLeftControl, vk::kLeftWin},
                  vk::kLeftShift,
                  true,
                  false},
        MatchCase{"OnlyCtrl", kCtrlWin, {vk::kLeftControl}, 0, false, false},
        MatchCase{"OtherKeyChangesNothing",
                  kCtrlWin,
                  {vk::kLeftControl, vk::kLeftWin},
                  0x41,
                  true,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModifierSnapshot, ExtraModifierFails) {
  ScriptedKeyState keys{vk::kLeftShift, vk::kLeftMenu};
  EXPECT_TRUE(modifier_snapshot_matches(keys, kShiftAltZ));
  keys.press({vk::kLeftControl});
  EXPECT_FALSE(modifier_snapshot_matches(keys, kShiftAltZ));
  keys.release({vk::kLeftControl, vk::kLeftMenu});
  EXPECT_FALSE(modifier_snapshot_matches(keys, kShiftAltZ));
}

TEST(PttModifierKey, OnlyModifiersOfThePushToTalkChord) {
  HotkeySet set;
  set.push_to_talk_chord = kCtrlWin;
  EXPECT_TRUE(is_ptt_modifier_key(set, vk::kControl));
  EXPECT_TRUE(is_ptt_modifier_key(set, vk::kRightControl));
  EXPECT_TRUE(is_ptt_modifier_key(set, vk::kRightWin));
  EXPECT_FALSE(is_ptt_modifier_key(set, vk::kLeftShift));
  EXPECT_FALSE(is_ptt_modifier_key(set, 0x20));
}

// Ctrl and Win are held by the hook's flags, Alt and Shift by the key state.
TEST(PttChordStillHeld, CtrlShiftIsReleasedWhenEitherGoes) {
  ProcessFlags flags;
  ScriptedKeyState keys{vk::kLeftShift};
  flags.ctrl_down = true;
  EXPECT_TRUE(ptt_chord_still_held(flags, keys, kCtrlShift));
  keys.release({vk::kLeftShift});
  EXPECT_FALSE(ptt_chord_still_held(flags, keys, kCtrlShift));
  keys.press({vk::kLeftShift});
  flags.ctrl_down = false;
  // A Ctrl the key state still reports down does not count: the hook saw it go.
  keys.press({vk::kLeftControl});
  EXPECT_FALSE(ptt_chord_still_held(flags, keys, kCtrlShift));
}

TEST(SyncModifierFlags, ReadsCtrlAndEitherWin) {
  ProcessFlags flags;
  flags.ctrl_down = true;
  sync_modifier_flags(flags, ScriptedKeyState{vk::kRightWin});
  EXPECT_FALSE(flags.ctrl_down);
  EXPECT_TRUE(flags.win_down);
  sync_modifier_flags(flags, ScriptedKeyState{vk::kRightControl});
  EXPECT_TRUE(flags.ctrl_down);
  EXPECT_FALSE(flags.win_down);
}

// The release watch's chord is read through the reader a thread already holds, so a writer
// waiting for that reader cannot wedge the thread.
TEST(InstalledSet, PushToTalkChordIsReadThroughTheHeldReader) {
  HotkeySet set;
  set.push_to_talk_chord = kCtrlShift;
  install_hotkey_set(set);
  std::optional<HotkeySetReader> reader;
  reader.emplace();
  std::thread writer([] { install_hotkey_set(HotkeySet{}); });
  // The writer waits for the reader (or has not started yet); neither blocks this read.
  EXPECT_EQ(installed_push_to_talk_chord(), kCtrlShift);
  ASSERT_TRUE(reader->set());
  EXPECT_EQ(reader->set()->push_to_talk_chord, kCtrlShift);
  reader.reset();
  writer.join();
  EXPECT_EQ(installed_push_to_talk_chord(), Chord{});
  install_hotkey_set(std::nullopt);
  EXPECT_EQ(installed_push_to_talk_chord(), std::nullopt);
}

}  // namespace
}  // namespace vo
