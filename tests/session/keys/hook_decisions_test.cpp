// The keyboard hook's decisions driven by tables of key events: which shortcut acts, the verdict
// of each key (swallowed or passed on), the session operations called, and the debounces, in
// virtual wall-clock time. The key state before each event follows the events themselves.

#include "session/keys/hook_decisions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/keys/armed_escape_grabs.h"
#include "session/keys/shortcuts.h"
#include "support/scripted_key_state.h"
#include "support/virtual_clock.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kCtrl = vk::kLeftControl;
constexpr std::uint32_t kRightCtrl = vk::kRightControl;
constexpr std::uint32_t kWin = vk::kLeftWin;
constexpr std::uint32_t kShift = vk::kLeftShift;
constexpr std::uint32_t kAlt = vk::kLeftMenu;
constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kEscape = 0x1B;
// kA is in no chord of the default set, so the tables press it as an unrelated key. Kept apart
// from that, one case makes it the main key of a push-to-talk chord.
constexpr std::uint32_t kA = 0x41;
constexpr std::uint32_t kQ = 0x51;
constexpr std::uint32_t kZ = 0x5A;

constexpr KeyVerdict kPass = KeyVerdict::Pass;
constexpr KeyVerdict kSwallow = KeyVerdict::Swallow;

// The recording control as the hook sees it, with the state changes the real one makes, and a
// log of the calls.
class RecordingHookSession final : public HookSession {
 public:
  Phase phase() const override { return phase_; }
  // Empty whenever no take is being recorded: stop_dictation, abort_start and set_idle all reset
  // it, so a source is present only with Phase::Recording.
  std::optional<RecordSource> record_source() const override { return source_; }
  bool is_early_release() const override { return early_release; }

  // The phase moves to Recording here, before start_dictation has given its result. A start that
  // is then refused must therefore be rolled back, which the log shows as "abort" or as the
  // double's own set_idle.
  void begin_session(RecordSource mode) override {
    calls.push_back(mode == RecordSource::PushToTalk ? "begin ptt" : "begin handsfree");
    phase_ = Phase::Recording;
    source_ = mode;
  }
  // Takes the next scripted result, or succeeds when none is queued. "Busy" leaves the phase at
  // Recording, so only the hook's abort_start brings the double back to idle; any other failure
  // resets it here, and an "abort" in the log would then be one call too many.
  Status start_dictation(RecordSource, bool already_begun) override {
    calls.push_back(already_begun ? "start begun" : "start");
    Status result = start_results.empty() ? ok() : start_results.front();
    // The front was copied out above, so popping it makes each queued result serve exactly one
    // start; later starts succeed again.
    if (!start_results.empty()) start_results.pop_front();
    // Every failure but "Busy" undoes itself.
    if (!result && result.error() != "Busy") set_idle();
    return result;
  }
  void abort_start() override {
    calls.push_back("abort");
    set_idle();
  }
  // The double stays in Processing until a table calls set_idle, because no processing runs behind
  // it. A table that wants a second take after a stop has to make that step itself.
  void stop_dictation() override {
    calls.push_back("stop");
    phase_ = Phase::Processing;
    source_.reset();
  }
  // Only a push-to-talk take changes its source; the phase stays Recording. Releasing the chord
  // afterwards finds a hands-free source, and the tables expect no "stop" from it.
  void toggle_handsfree() override {
    calls.push_back("toggle");
    if (source_ == RecordSource::PushToTalk) source_ = RecordSource::HandsFree;
  }
  // Only logged: the take goes on recording in the double, so a table can press the hands-free
  // chord without the state moving underneath it.
  void on_handsfree_key() override { calls.push_back("handsfree key"); }
  void on_cancel_key() override { calls.push_back("cancel key"); }
  void on_paste_last_key() override { calls.push_back("paste key"); }

  // Writes nothing to the log, so a table can begin in the middle of a take and still list only
  // the calls made by the hook.
  void set_recording(RecordSource source) {
    phase_ = Phase::Recording;
    source_ = source;
  }
  void set_idle() {
    phase_ = Phase::Idle;
    source_.reset();
  }

  // Returned as it stands by is_early_release. Steps switch it by hand, since the double does not
  // measure how long the take has run: the virtual clock alone does not end the minimum hold.
  bool early_release = false;
  std::deque<Status> start_results;
  // Compared whole and in order with a case's expected list, so a missing, extra or misplaced call
  // fails the case.
  std::vector<std::string> calls;

 private:
  Phase phase_ = Phase::Idle;
  std::optional<RecordSource> source_;
};

// Declared ahead because Step's action takes a Fixture&, while Fixture::run in turn needs the
// complete Step.
struct Fixture;

// One line of a table: a key event and the verdict it must get, or something that happens
// between key events (time passing, the session moving on by itself).
struct Step {
  // Empty for a step that only waits or acts; its verdict is then not looked at.
  std::optional<KeyEvent> event;
  KeyVerdict verdict = kPass;
  std::chrono::milliseconds wait{0};
  std::function<void(Fixture&)> act = nullptr;
};

// The last KeyEvent field marks a synthetic event. It is false here, so the table about synthetic
// keys builds its events directly instead of through this helper.
Step press(std::uint32_t key, KeyVerdict verdict = kPass) {
  return {KeyEvent{key, true, false}, verdict};
}
// Takes no verdict because a release must pass on in every table, even when the press of the same
// key was swallowed.
Step release(std::uint32_t key) {
  return {KeyEvent{key, false, false}, kPass};
}
Step wait(std::chrono::milliseconds duration) {
  return {std::nullopt, kPass, duration};
}
Step then(std::function<void(Fixture&)> act) {
  return {std::nullopt, kPass, 0ms, std::move(act)};
}

// The defaults let a case replace just the chords it is about, from the left. Texts go through the
// real parser, so a case can depend on their exact form, such as the blank in " Escape".
HotkeySet hotkeys(const char* ptt = "Ctrl+Win", const char* hands_free = "Ctrl+Win+Space",
                  const char* paste_last = "Shift+Alt+Z", const char* cancel = "Escape") {
  auto set = parse_hotkey_set(Hotkeys{ptt, hands_free, paste_last, cancel});
  EXPECT_TRUE(set) << set.error();
  // A text that does not parse has already been recorded as a test failure; the empty set only
  // lets the test run on instead of reading a missing value.
  return set.value_or(HotkeySet{});
}

struct Fixture {
  // The set is installed globally, not handed to the engine, so two fixtures alive at once would
  // overwrite each other's shortcuts. Passing std::nullopt leaves no set installed.
  explicit Fixture(std::optional<HotkeySet> set = hotkeys()) { install_hotkey_set(set); }
  // Puts back the global state that a test may have changed, so neither its shortcuts nor its
  // capture mode reach the next fixture.
  ~Fixture() {
    install_hotkey_set(std::nullopt);
    capture_mode = false;
  }

  // Runs the steps and checks each verdict; the key state follows the events.
  void run(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      // Order within a step: time passes first, then the action runs, then the key is decided. A
      // step with all three would have its key judged at the later time and in the changed state.
      clock.advance(step.wait);
      if (step.act) step.act(*this);
      if (!step.event) continue;
      const KeyEvent& event = *step.event;
      // The engine is asked before the scripted keys change. For Ctrl then Win, the press of Win
      // is judged with only Ctrl down, and the release of Win with both still down, so the engine
      // has to take the event itself into account.
      EXPECT_EQ(engine.keyboard_hook_proc(event, keys), step.verdict)
          << "step " << i << ": key 0x" << std::hex << event.virtual_key
          << (event.down ? " down" : " up");
      // The state follows the physical key whatever the verdict, so a swallowed Space also counts
      // as down until its release.
      if (event.down) {
        keys.press({event.virtual_key});
      } else {
        keys.release({event.virtual_key});
      }
    }
  }

  RecordingHookSession session;
  ProcessFlags flags;
  test::VirtualClock clock;
  test::ScriptedKeyState keys;
  // Declared last because its initializer uses session, flags and clock, and members are built in
  // declaration order. The key state is not among them: run passes it with each event.
  KeyboardHookEngine engine{session, flags, clock};
};

// Sets the flag by hand because the session double never touches the flags. As a plain function it
// can be given to then() directly.
void arm_cancel(Fixture& f) {
  f.flags.cancel_armed = true;
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> calls;
  HotkeySet set = hotkeys();
};

// Each case gets a fresh fixture, so debounce times, held keys and flags do not carry over from
// the case before and the cases can stand in any order.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.set);
    f.run(c.steps);
    EXPECT_EQ(f.session.calls, c.calls);
  }
}

// The 250 ms case sits on the boundary: the first start is at 0 ms, the press at 100 ms is
// refused, and the one at 100 + 150 = 250 ms starts again. The set_idle in between is needed
// because the stop leaves the double in Processing.
TEST(KeyboardHookProc, PushToTalk) {
  run_cases({
      {"starts at the key that completes the chord and stops at a release",
       {press(kCtrl), press(kWin), wait(600ms), release(kWin), release(kCtrl)},
       {"begin ptt", "start begun", "stop"}},
      {"either key of the chord stops it",
       {press(kWin), press(kCtrl), wait(600ms), release(kCtrl), release(kWin)},
       {"begin ptt", "start begun", "stop"}},
      {"the right Ctrl key counts as Ctrl",
       {press(kRightCtrl), press(kWin), release(kRightCtrl)},
       {"begin ptt", "start begun", "stop"}},
      {"a release within the minimum hold is ignored; the next key event stops it",
       {press(kCtrl), press(kWin), then([](Fixture& f) { f.session.early_release = true; }),
        release(kWin), then([](Fixture& f) { f.session.early_release = false; }), press(kA),
        release(kA)},
       {"begin ptt", "start begun", "stop"}},
      {"an extra modifier held with the chord does not start",
       {press(kShift), press(kCtrl), press(kWin)},
       {}},
      {"a second press within 250 ms of the start does not start; one after it does",
       {press(kCtrl), press(kWin), release(kWin), then([](Fixture& f) { f.session.set_idle(); }),
        wait(100ms), press(kWin), release(kWin), wait(150ms), press(kWin)},
       {"begin ptt", "start begun", "stop", "begin ptt", "start begun"}},
      {"the chord kept down after the recording ended starts nothing until it is let go",
       {press(kCtrl), press(kWin), wait(300ms), then([](Fixture& f) {
          // The maximum length stopped it and the take was processed.
          f.session.set_idle();
          // Cleared by hand together with the phase, as the double does not do it. With 300 ms
          // gone the 250 ms start limit is over, so what holds back a new start here is the chord
          // still being down; only the release of Win makes the next press count.
          f.flags.ptt_held = false;
        }),
        // Another key, and the held key pressed again as a repeat would: nothing starts.
        press(kA), release(kA), press(kWin), release(kWin), press(kWin)},
       {"begin ptt", "start begun", "begin ptt", "start begun"}},
      {"Ctrl+Shift holds while both are down and stops at the first event after either is let go",
       {press(kCtrl), press(kShift), press(kA), release(kA), release(kShift), press(kA)},
       {"begin ptt", "start begun", "stop"},
       hotkeys("Ctrl+Shift")},
      {"a chord with a main key never starts a recording",
       {press(kCtrl), press(kA), release(kA), release(kCtrl)},
       {},
       hotkeys("Ctrl+A")},
      {"a start refused as busy is undone by the hook",
       {then([](Fixture& f) { f.session.start_results.push_back(fail("Busy")); }), press(kCtrl),
        press(kWin)},
       {"begin ptt", "start begun", "abort"}},
      {"a start that failed otherwise has undone itself",
       {then([](Fixture& f) { f.session.start_results.push_back(fail("Microphone is muted")); }),
        press(kCtrl), press(kWin), release(kWin)},
       {"begin ptt", "start begun"}},
      {"synthetic key events are decided like the keyboard's",
       {{KeyEvent{kCtrl, true, true}},
        {KeyEvent{kWin, true, true}},
        wait(600ms),
        {KeyEvent{kWin, false, true}}},
       {"begin ptt", "start begun", "stop"}},
  });
}

// The debounce is shared between shortcuts: paste last acts at 0 ms, so the hands-free chord
// passes on at 100 ms and acts at 100 + 180 = 280 ms. The idle case moves push-to-talk to
// Ctrl+Shift, since otherwise pressing Ctrl+Win on the way to Space would start a take.
TEST(KeyboardHookProc, HandsFree) {
  run_cases({
      {"Space during push-to-talk locks hands-free and is swallowed; the chord then stops it",
       {press(kCtrl), press(kWin), press(kSpace, kSwallow), release(kSpace), release(kWin),
        release(kCtrl), wait(300ms), press(kCtrl), press(kWin), press(kSpace, kSwallow)},
       {"begin ptt", "start begun", "toggle", "handsfree key"}},
      {"the lock takes the key with any modifiers and no debounce",
       {then([](Fixture& f) { f.session.set_recording(RecordSource::PushToTalk); }), press(kShift),
        press(kSpace, kSwallow)},
       {"toggle"}},
      {"during hands-free the chord needs its exact modifiers",
       {then([](Fixture& f) { f.session.set_recording(RecordSource::HandsFree); }), press(kCtrl),
        press(kSpace), release(kSpace), press(kShift), press(kWin), press(kSpace)},
       {}},
      {"during hands-free a press within the debounce passes on",
       {then([](Fixture& f) { f.session.set_recording(RecordSource::HandsFree); }), press(kShift),
        press(kAlt), press(kZ, kSwallow), release(kZ), release(kAlt), release(kShift), wait(100ms),
        press(kCtrl), press(kWin), press(kSpace), release(kSpace), wait(180ms),
        press(kSpace, kSwallow)},
       {"paste key", "handsfree key"}},
      {"while idle the chord does nothing and passes on",
       {press(kCtrl), press(kWin), press(kSpace), release(kSpace)},
       {},
       hotkeys("Ctrl+Shift")},
  });
}

// A refused press does not restart the debounce: paste last acts at 0 ms, is refused at 279 ms and
// acts again at 280 ms. Unlike the hands-free chord, paste last and the armed Escape are swallowed
// even when refused, so the application does not receive a stray key from a quick second press.
TEST(KeyboardHookProc, CancelAndPasteLast) {
  run_cases({
      {"Escape while idle reaches the application", {press(kEscape), release(kEscape)}, {}},
      {"Escape while armed cancels and is swallowed, also when the debounce refuses",
       {then(arm_cancel), press(kEscape, kSwallow), release(kEscape), wait(100ms),
        press(kEscape, kSwallow)},
       {"cancel key"}},
      {"Escape after the cancel has disarmed reaches the application again",
       {then(arm_cancel), press(kEscape, kSwallow), release(kEscape),
        then([](Fixture& f) { f.flags.cancel_armed = false; }), wait(300ms), press(kEscape)},
       {"cancel key"}},
      {"Escape with a modifier is not the cancel chord",
       {then(arm_cancel), press(kShift), press(kEscape)},
       {}},
      {"a cancel chord of another form acts while idle and passes on",
       {press(kCtrl), press(kQ), release(kQ), wait(300ms), press(kQ)},
       {"cancel key", "cancel key"},
       hotkeys("Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", "Ctrl+Q")},
      {"the cancel text Escape with a blank is not the armed form: it acts at any time",
       {press(kEscape)},
       {"cancel key"},
       hotkeys("Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", " Escape")},
      {"paste last twice within 280 ms pastes once; both presses are swallowed",
       {press(kShift), press(kAlt), press(kZ, kSwallow), release(kZ), wait(279ms),
        press(kZ, kSwallow), release(kZ), wait(1ms), press(kZ, kSwallow)},
       {"paste key", "paste key"}},
      {"paste last with an extra modifier passes on",
       {press(kCtrl), press(kShift), press(kAlt), press(kZ)},
       {}},
      {"releases are never swallowed",
       {press(kShift), press(kAlt), press(kZ, kSwallow), release(kZ)},
       {"paste key"}},
  });
}

// A push-to-talk take is cancelled while its chord is still held: letting go of it ends the
// take, so its modifiers do not count against the cancel chord while the cancel is armed. The
// session double leaves the recording running after the cancel key, as the real cancel does
// until its own thread has ended it: the release that follows must stop nothing.
TEST(KeyboardHookProc, CancelWhileThePushToTalkChordIsHeld) {
  // Stands for the moment the cancel has finished: the session is idle, the hook's flags are
  // cleared and Escape is disarmed. Until a table runs it, the double still reports a push-to-talk
  // take.
  const auto cancel_ran = [](Fixture& f) {
    f.session.set_idle();
    f.flags.clear_hook_flags();
    f.flags.cancel_armed = false;
  };
  // The microphone opened just now: a release check of the starting press's own event must not
  // stop the take (the Shift of Ctrl+Shift is not down yet in the keys before it).
  const auto just_started = [](Fixture& f) { f.session.early_release = true; };
  // Ends the minimum hold again, so that a later release would stop the take if the cancel had not
  // already claimed it.
  const auto held_long_enough = [](Fixture& f) { f.session.early_release = false; };
  // The lists prove the point by what they lack: with the double still recording, a "stop" after
  // "cancel key" would mean the release ended a cancelled take. With Ctrl+Win as the chord, Ctrl
  // and Win are disregarded but Shift is not, so Shift+Escape passes on and the later release does
  // stop. In the last case Space matches both the lock and Ctrl+Space, and only the lock may act.
  run_cases({
      {"Escape with Ctrl+Win held cancels and is swallowed; the release stops nothing",
       {press(kCtrl), press(kWin), then(arm_cancel), wait(600ms), press(kEscape, kSwallow),
        release(kEscape), release(kWin), release(kCtrl)},
       {"begin ptt", "start begun", "cancel key"}},
      {"Escape held through the release: nothing stops or starts, and after the cancel Escape "
       "reaches the application",
       {press(kCtrl), press(kWin), then(arm_cancel), wait(600ms), press(kEscape, kSwallow),
        release(kWin), release(kCtrl), then(cancel_ran), release(kEscape), wait(300ms),
        press(kEscape), release(kEscape), press(kCtrl), press(kWin)},
       {"begin ptt", "start begun", "cancel key", "begin ptt", "start begun"}},
      {"Escape with one key of the chord left, within the minimum hold",
       {press(kCtrl), press(kWin), then(arm_cancel), then(just_started), release(kWin),
        press(kEscape, kSwallow), then(held_long_enough), release(kEscape), release(kCtrl)},
       {"begin ptt", "start begun", "cancel key"}},
      {"a modifier outside the push-to-talk chord still makes it no cancel",
       {press(kCtrl), press(kWin), then(arm_cancel), press(kShift), press(kEscape),
        release(kEscape), release(kShift), wait(600ms), release(kWin)},
       {"begin ptt", "start begun", "stop"}},
      {"a push-to-talk chord of other modifiers: Escape with Ctrl+Shift held",
       {press(kCtrl), then(just_started), press(kShift), then(held_long_enough), then(arm_cancel),
        wait(600ms), press(kEscape, kSwallow), release(kShift), release(kCtrl)},
       {"begin ptt", "start begun", "cancel key"},
       hotkeys("Ctrl+Shift")},
      {"a cancel chord of another form with the chord held acts and passes on",
       {press(kCtrl), press(kWin), then(arm_cancel), wait(600ms), press(kQ), release(kQ),
        release(kWin)},
       {"begin ptt", "start begun", "cancel key"},
       hotkeys("Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", "Ctrl+Q")},
      {"outside a take a cancel of another form still needs its exact modifiers",
       {press(kShift), press(kQ), release(kQ), release(kShift), wait(300ms), press(kQ)},
       {"cancel key"},
       hotkeys("Ctrl+Shift", "Ctrl+Shift+Space", "Shift+Alt+Z", "Q")},
      {"the hands-free lock is not also a cancel that shares its key",
       {press(kCtrl), press(kWin), then(arm_cancel), press(kSpace, kSwallow)},
       {"begin ptt", "start begun", "toggle"},
       hotkeys("Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", "Ctrl+Space")},
  });
}

TEST(KeyboardHookProc, CaptureModeActsOnNothingButTheHoldFlagsFollow) {
  Fixture f;
  // A global switch, not part of the engine; the fixture's destructor turns it off again.
  capture_mode = true;
  // Armed so that Escape passing on is owed to the capture mode and not to a cancel that was not
  // due.
  f.flags.cancel_armed = true;
  f.run({press(kCtrl), press(kWin), press(kEscape), press(kShift), press(kAlt), press(kZ)});
  EXPECT_TRUE(f.session.calls.empty());
  EXPECT_TRUE(f.flags.ctrl_down);
  EXPECT_TRUE(f.flags.win_down);
  // A second run on the same fixture continues with the keys and flags the first one left, still
  // in capture mode, so this shows that releases are followed too.
  f.run({release(kWin)});
  EXPECT_FALSE(f.flags.win_down);
}

TEST(KeyboardHookProc, WithNoSetInstalledEverythingPassesOn) {
  Fixture f(std::nullopt);
  f.flags.cancel_armed = true;
  f.run({press(kCtrl), press(kWin), press(kEscape)});
  EXPECT_TRUE(f.session.calls.empty());
  // The flags are kept up even without shortcuts to match, so a set installed while keys are down
  // finds them right.
  EXPECT_TRUE(f.flags.ctrl_down);
}

TEST(KeyboardHookProc, TheStartLeavesTheChordHeldForTheReleaseChecks) {
  // The key that completes the chord is not down yet in the state before its event; the flags
  // the release watch reads must still say the chord is held.
  Fixture f;
  f.run({press(kCtrl), press(kWin)});
  EXPECT_TRUE(f.flags.ptt_held);
  EXPECT_TRUE(f.flags.ptt_latched);
  EXPECT_TRUE(f.flags.ctrl_down);
  EXPECT_TRUE(f.flags.win_down);
  // By now run has entered Win as down, so the key state and the flags agree. The chord comes from
  // a freshly parsed default set, equal to the installed one.
  EXPECT_TRUE(ptt_chord_still_held(f.flags, f.keys, hotkeys().push_to_talk_chord));
}

TEST(DebounceHotkey, PassesEvery280MsAndWhenTheClockWentBack) {
  Fixture f;
  // The first call passes, as no earlier one has set a time to count from.
  EXPECT_TRUE(f.engine.debounce_hotkey());
  f.clock.advance(279ms);
  EXPECT_FALSE(f.engine.debounce_hotkey());
  f.clock.advance(1ms);
  // 280 ms after the accepted call, although a refused one came 1 ms before: refusals do not move
  // the time that is counted from.
  EXPECT_TRUE(f.engine.debounce_hotkey());
  // A wall clock set back an hour does not lock the shortcuts out for that hour.
  f.clock.advance(-1h);
  EXPECT_TRUE(f.engine.debounce_hotkey());
  // The call accepted after the jump back took the new, earlier time as its start, so with no time
  // passed since then the next one is refused as usual.
  EXPECT_FALSE(f.engine.debounce_hotkey());
}

TEST(KeysToGrab, FollowTheDictationsState) {
  const HotkeySet set = hotkeys();
  // While push-to-talk runs, the lock key must be caught with the chord's own modifiers down or
  // any others, as the hook locks on Space whatever is held with it.
  const KeyGrab space_any{.virtual_key = kSpace, .any_modifiers = true};
  // Once the take is hands-free only the exact chord stops it, so plain Space stays available for
  // typing.
  const KeyGrab space_chord{.virtual_key = kSpace, .ctrl = true, .win = true};
  const KeyGrab paste{.virtual_key = kZ, .alt = true, .shift = true};
  const KeyGrab escape{.virtual_key = kEscape};
  // Escape also with each combination of the push-to-talk chord's keys held.
  const auto with_escapes = test::with_armed_escapes;
  struct Row {
    const char* name;
    Phase phase;
    std::optional<RecordSource> source;
    bool armed;
    bool capturing;
    std::vector<KeyGrab> grabs;
  };
  // A source missing during Recording is the "stopping" row: no Space is grabbed there, while
  // Escape still is because the cancel is armed. The capturing row has the same state as
  // push-to-talk and must yield nothing, so capture overrides all the rest.
  const Row rows[] = {
      {"idle", Phase::Idle, std::nullopt, false, false, {paste}},
      {"push-to-talk", Phase::Recording, RecordSource::PushToTalk, true, false,
       with_escapes({space_any, paste})},
      {"hands-free", Phase::Recording, RecordSource::HandsFree, true, false,
       with_escapes({space_chord, paste})},
      {"stopping", Phase::Recording, std::nullopt, true, false, with_escapes({paste})},
      {"processing", Phase::Processing, std::nullopt, true, false, with_escapes({paste})},
      {"capturing a shortcut", Phase::Recording, RecordSource::PushToTalk, true, true, {}},
  };
  for (const Row& row : rows) {
    // Vectors are compared, so the order of the grabs is part of what is checked, not just which
    // keys they hold.
    EXPECT_EQ(keys_to_grab(set, row.phase, row.source, row.armed, row.capturing), row.grabs)
        << row.name;
  }

  // A cancel of another form is never swallowed, and chords that never fire are not taken.
  const HotkeySet other = hotkeys("Ctrl+Win", "Ctrl+Shift", "Shift+Alt+Z", "Ctrl+Q");
  // Armed and in a push-to-talk take, yet only paste last remains: Ctrl+Shift as the hands-free
  // chord has no main key to grab, and Ctrl+Q is not the Escape form.
  EXPECT_EQ(keys_to_grab(other, Phase::Recording, RecordSource::PushToTalk, true, false),
            (std::vector<KeyGrab>{paste}));

  // Escape follows the push-to-talk chord's own modifiers; a push-to-talk chord with a main key
  // holds nothing down.
  const struct {
    const char* name;
    HotkeySet set;
    // One entry for each subset of the chord's modifiers. Ctrl+Shift has two, giving 2 x 2 = 4:
    // none, Ctrl, Shift and both. Ctrl+A leaves just the bare Escape.
    std::vector<KeyGrab> cancel_grabs;
  } cancels[] = {
      {"beside Ctrl+Shift",
       hotkeys("Ctrl+Shift"),
       {escape,
        {.virtual_key = kEscape, .ctrl = true},
        {.virtual_key = kEscape, .shift = true},
        {.virtual_key = kEscape, .ctrl = true, .shift = true}}},
      {"beside Ctrl+A", hotkeys("Ctrl+A"), {escape}},
  };
  for (const auto& c : cancels) {
    // Processing with no source grabs no Space, and the armed flag alone brings in the Escapes.
    std::vector<KeyGrab> grabs = keys_to_grab(c.set, Phase::Processing, std::nullopt, true, false);
    // Drops the paste last grab, so the expected lists need to name only the Escape combinations.
    std::erase_if(grabs, [](const KeyGrab& grab) { return grab.virtual_key != kEscape; });
    EXPECT_EQ(grabs, c.cancel_grabs) << c.name;
  }
}

}  // namespace
}  // namespace vo
