// Sequences of starts, stops, locks and cancels on a scripted microphone in manual time: the two
// channels' texts, the tray states, the toasts, and what was asked of the cues, the ducking and
// the processing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording_fixture.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAreArray;

// Toggle depends on the state: it locks a push-to-talk recording into hands-free, stops a
// hands-free one once the minimum hold has passed, and does nothing while idle.
enum class Act { PressPushToTalk, StartHandsFree, Stop, Toggle, Cancel };

struct Step {
  Act act;
  // On the last step this is the time given to timed pills, which is how a case looks just before
  // or at the moment one runs out.
  std::chrono::milliseconds then = 0ms;  // time that passes after the act
};

// One scripted run with its settings and everything it should leave behind. The cases name these
// members in designated initializers, which C++ accepts only in declaration order, so reordering
// members here breaks them.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
  // Settings and microphone.
  std::uint64_t min_recording_ms = 400;
  // Off removes the start and stop cues from calls; the take is still handed over.
  bool sound_effects = true;
  // On adds "duck" ahead of the start cue and "restore" ahead of the stop or error cue. A
  // microphone that fails to open also gets its "restore".
  bool mute_media = false;
  // A muted start still announces Listening first, then returns to idle with an error and a toast.
  bool muted = false;
  bool microphone_fails = false;
  // Expected.
  std::vector<std::string> start_results;  // "ok" or the error, one per start
  // Each entry is phase, slash, message. Locking into hands-free adds none, so LockedIntoHandsFree
  // lists only Listening and Transcribing.
  std::vector<std::string> phases;
  std::vector<std::string> pills;
  // Repeats count: a failed start sets idle twice, once with Ready and once with the error, and
  // both are listed.
  std::vector<std::string> trays;
  // Cues, ducking and takes share one list, so their order relative to each other is checked too.
  std::vector<std::string> calls;
  // Cases that leave this out still demand something: that no toast was sent.
  std::vector<std::string> toasts = {};

  friend void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }
};

const std::string kListening = "recording/Listening…";
// The part after the last slash is the record source, which the fixture appends only when the
// payload carries one as a string. That is why the idle pill has none.
const std::string kPushToTalkPill =
    "recording/Release Ctrl+Super to stop · Space locks hands-free/ptt";
const std::string kHandsFreePill = "recording/Hands-free · Ctrl+Super+Space to stop/handsfree";
const std::string kTranscribing = "processing/Transcribing…";
const std::string kReady = "idle/Ready";
const std::string kIdlePill = "idle/Idle";
// Only the phase text tells a cancel from a silent return to Ready; the pill is the same idle one
// for both.
const std::string kCancelled = "idle/Cancelled";

class RecordingSequences : public test::RecordingTest,
                           public testing::WithParamInterface<Sequence> {};

// Plays the steps on the test thread in manual time, then compares every channel. The settings and
// microphone faults go in first because a start already depends on them.
TEST_P(RecordingSequences, ChannelsCuesAndTakes) {
  const Sequence& s = GetParam();
  configure([&](AppConfig& c) {
    c.minRecordingMs = s.min_recording_ms;
    c.soundEffects = s.sound_effects;
    c.muteMediaWhileRecording = s.mute_media;
  });
  calls.muted = s.muted;
  // This device text does not come back to the caller: the expected result of the start is "Could
  // not open microphone".
  if (s.microphone_fails) microphone->start_error = "device gone";

  std::vector<std::string> results;
  // Only the two kinds of start are noted, so start_results has one entry per start however many
  // stops, toggles or cancels lie between.
  auto note = [&](const Status& started) { results.push_back(started ? "ok" : started.error()); };
  for (const Step& step : s.steps) {
    switch (step.act) {
      case Act::PressPushToTalk:
        // Begins the session before starting, as the hook does, whereas the hands-free act calls
        // start_dictation alone.
        note(press_push_to_talk());
        break;
      case Act::StartHandsFree:
        note(start_dictation(app, RecordSource::HandsFree, false));
        break;
      case Act::Stop:
        stop_dictation(app);
        break;
      case Act::Toggle:
        toggle_handsfree(app);
        break;
      case Act::Cancel:
        cancel_dictation(app);
        break;
    }
    // A stop that went to processing has handed its take over before the sequence goes on.
    if (state->phase.get() == Phase::Processing) {
      // The count runs from the beginning of the test, so this suits sequences with one take; a
      // second take would need a higher number. In CancelWhileProcessing it keeps "take 1
      // handsfree" ahead of the cancel's "error".
      ASSERT_TRUE(calls.wait_for_takes(1));
    }
    // The clock moves only here, so an act happens at the sum of the earlier times. In
    // LockedIntoHandsFree the toggles come at 100, 200 and 600 ms: the first locks, the second
    // falls within the minimum hold, the third stops.
    clock->advance(step.then);
  }

  // The lists are compared whole and in order, so an extra entry fails a case just as a missing
  // one does.
  EXPECT_THAT(results, ElementsAreArray(s.start_results));
  EXPECT_THAT(phases(), ElementsAreArray(s.phases));
  EXPECT_THAT(pills(), ElementsAreArray(s.pills));
  EXPECT_THAT(tray_states(), ElementsAreArray(s.trays));
  // Read after the channel texts, whose helpers run the main thread's queued jobs, so calls made
  // by those jobs are already recorded.
  EXPECT_THAT(calls.calls(), ElementsAreArray(s.calls));
  EXPECT_THAT(toasts(), ElementsAreArray(s.toasts));
}

// Many cases sit on either side of a time limit. With the default minimum of 400 ms, a hands-free
// stop at 200 ms goes quietly to Ready, one at 300 ms shows Too short, and one at 600 ms gives a
// take; with the minimum at 0 even a 0 ms recording does. The Too short pill is still the last one
// after 2399 ms and has given way to idle at 2400 ms. The muted pill does the same at 2799 and
// 2800 ms, and the microphone error is gone by 2200 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingSequences,
    testing::Values(
        Sequence{.name = "PushToTalkTake",
                 .steps = {{Act::PressPushToTalk, 600ms}, {Act::Stop}},
                 .start_results = {"ok"},
                 .phases = {kListening, kTranscribing},
                 .pills = {kPushToTalkPill, kTranscribing},
                 .trays = {"recording", "processing"},
                 .calls = {"start cue for 1", "stop", "take 1 ptt"}},
        // The minimum hold counts from the microphone's opening: the stop at 400 ms is ignored.
        Sequence{.name = "ReleaseWithinMinimumHoldIgnored",
                 .steps = {{Act::PressPushToTalk, 400ms}, {Act::Stop, 150ms}, {Act::Stop}},
                 .start_results = {"ok"},
                 .phases = {kListening, kTranscribing},
                 .pills = {kPushToTalkPill, kTranscribing},
                 .trays = {"recording", "processing"},
                 .calls = {"start cue for 1", "stop", "take 1 ptt"}},
        Sequence{.name = "Under250msSilentlyIdle",
                 .steps = {{Act::StartHandsFree, 200ms}, {Act::Stop}},
                 .start_results = {"ok"},
                 .phases = {kListening, kReady},
                 .pills = {kHandsFreePill, kIdlePill},
                 .trays = {"recording", "idle"},
                 .calls = {"start cue for 1"}},
        Sequence{.name = "TooShortShownFor2400ms",
                 .steps = {{Act::StartHandsFree, 300ms}, {Act::Stop, 2399ms}},
                 .start_results = {"ok"},
                 .phases = {kListening, "idle/Too short"},
                 .pills = {kHandsFreePill, "empty/Too short — hold a little longer"},
                 .trays = {"recording", "idle"},
                 .calls = {"start cue for 1"}},
        Sequence{.name = "TooShortThenIdle",
                 .steps = {{Act::StartHandsFree, 300ms}, {Act::Stop, 2400ms}},
                 .start_results = {"ok"},
                 .phases = {kListening, "idle/Too short"},
                 .pills = {kHandsFreePill, "empty/Too short — hold a little longer", kIdlePill},
                 .trays = {"recording", "idle"},
                 .calls = {"start cue for 1"}},
        Sequence{.name = "MinimumZeroTakesAZeroMsTake",
                 .steps = {{Act::StartHandsFree}, {Act::Stop}},
                 .min_recording_ms = 0,
                 .start_results = {"ok"},
                 .phases = {kListening, kTranscribing},
                 .pills = {kHandsFreePill, kTranscribing},
                 .trays = {"recording", "processing"},
                 .calls = {"start cue for 1", "stop", "take 1 handsfree"}},
        // Locked: no status event and no tray change; the hands-free chord stops it, but not
        // within the minimum hold of the first press.
        Sequence{.name = "LockedIntoHandsFree",
                 .steps = {{Act::PressPushToTalk, 100ms},
                           {Act::Toggle, 100ms},
                           {Act::Toggle, 400ms},
                           {Act::Toggle}},
                 .start_results = {"ok"},
                 .phases = {kListening, kTranscribing},
                 .pills = {kPushToTalkPill, kHandsFreePill, kTranscribing},
                 .trays = {"recording", "processing"},
                 .calls = {"start cue for 1", "stop", "take 1 handsfree"}},
        Sequence{.name = "ToggleWhileIdleDoesNothing",
                 .steps = {{Act::Toggle}},
                 .start_results = {},
                 .phases = {},
                 .pills = {},
                 .trays = {},
                 .calls = {}},
        Sequence{.name = "CancelWhileRecording",
                 .steps = {{Act::StartHandsFree, 100ms}, {Act::Cancel}},
                 .start_results = {"ok"},
                 .phases = {kListening, kCancelled},
                 .pills = {kHandsFreePill, kIdlePill},
                 .trays = {"recording", "idle"},
                 .calls = {"start cue for 1", "error"}},
        Sequence{.name = "CancelWhileIdle",
                 .steps = {{Act::Cancel}},
                 .start_results = {},
                 .phases = {kCancelled},
                 .pills = {kIdlePill},
                 .trays = {"idle"},
                 .calls = {"error"}},
        Sequence{.name = "CancelWhileProcessing",
                 .steps = {{Act::StartHandsFree, 600ms}, {Act::Stop}, {Act::Cancel}},
                 .start_results = {"ok"},
                 .phases = {kListening, kTranscribing, kCancelled},
                 .pills = {kHandsFreePill, kTranscribing, kIdlePill},
                 .trays = {"recording", "processing", "idle"},
                 .calls = {"start cue for 1", "stop", "take 1 handsfree", "error"}},
        Sequence{.name = "SecondStartIsBusy",
                 .steps = {{Act::StartHandsFree, 100ms}, {Act::StartHandsFree}},
                 .start_results = {"ok", "Busy"},
                 .phases = {kListening},
                 .pills = {kHandsFreePill},
                 .trays = {"recording"},
                 .calls = {"start cue for 1"}},
        Sequence{.name = "SoundEffectsOff",
                 .steps = {{Act::StartHandsFree, 600ms}, {Act::Stop}},
                 .sound_effects = false,
                 .start_results = {"ok"},
                 .phases = {kListening, kTranscribing},
                 .pills = {kHandsFreePill, kTranscribing},
                 .trays = {"recording", "processing"},
                 .calls = {"take 1 handsfree"}},
        Sequence{.name = "MediaLoweredAndRestoredAtTheStop",
                 .steps = {{Act::StartHandsFree, 600ms}, {Act::Stop}},
                 .mute_media = true,
                 .start_results = {"ok"},
                 .phases = {kListening, kTranscribing},
                 .pills = {kHandsFreePill, kTranscribing},
                 .trays = {"recording", "processing"},
                 .calls = {"duck", "start cue for 1", "restore", "stop", "take 1 handsfree"}},
        Sequence{.name = "MediaRestoredAtTheCancel",
                 .steps = {{Act::StartHandsFree, 100ms}, {Act::Cancel}},
                 .mute_media = true,
                 .start_results = {"ok"},
                 .phases = {kListening, kCancelled},
                 .pills = {kHandsFreePill, kIdlePill},
                 .trays = {"recording", "idle"},
                 .calls = {"duck", "start cue for 1", "restore", "error"}},
        Sequence{.name = "MutedMicrophone",
                 .steps = {{Act::StartHandsFree, 2800ms}},
                 .muted = true,
                 .start_results = {"Microphone is muted"},
                 .phases = {kListening, kReady, "idle/Microphone is muted"},
                 .pills = {kHandsFreePill, kIdlePill, "mic_muted/Check your microphone", kIdlePill},
                 .trays = {"recording", "idle", "idle"},
                 .calls = {},
                 .toasts = {"Microphone is muted — unmute to dictate"}},
        Sequence{.name = "MutedMicrophoneFromTheChord",
                 .steps = {{Act::PressPushToTalk, 2799ms}},
                 .muted = true,
                 .start_results = {"Microphone is muted"},
                 .phases = {kListening, kReady, "idle/Microphone is muted"},
                 .pills = {kPushToTalkPill, kIdlePill, "mic_muted/Check your microphone"},
                 .trays = {"recording", "idle", "idle"},
                 .calls = {},
                 .toasts = {"Microphone is muted — unmute to dictate"}},
        Sequence{.name = "MicrophoneFailsToStart",
                 .steps = {{Act::StartHandsFree, 2200ms}},
                 .mute_media = true,
                 .microphone_fails = true,
                 .start_results = {"Could not open microphone"},
                 .phases = {kListening, kReady, "idle/Could not open microphone"},
                 .pills = {kHandsFreePill, kIdlePill, "error/Mic error", kIdlePill},
                 .trays = {"recording", "idle", "idle"},
                 .calls = {"duck", "restore"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vo
