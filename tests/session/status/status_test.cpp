// The phase channel (status event and tray) and the display-status channel (overlay events), as
// the dictation's transitions use them, and the order in which their main-thread jobs land.

#include "session/status/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <variant>

#include "session/session_fixture.h"
#include "session/status/tray_state.h"

namespace vo::test {

// Found by argument-dependent lookup from the matchers.
bool operator==(const RecordedEvent& a, const RecordedEvent& b) {
  // Payloads are compared as raw text, so the key order and spacing of the JSON count as much as
  // its values.
  return a.window == b.window && a.name == b.name && a.payload == b.payload;
}

// GoogleTest calls this to describe events when a matcher fails. An empty window, which the
// expected rows use for an event sent to all windows, prints as * so that it does not vanish from
// the message.
void PrintTo(const RecordedEvent& e, std::ostream* os) {
  *os << "{" << (e.window.empty() ? "*" : e.window) << " " << e.name << " " << e.payload << "}";
}

}  // namespace vo::test

namespace vo {
namespace {

using test::RecordedEvent;
using test::SessionFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct PhaseCall {
  Phase phase;
  std::string message;
};
// Unlike PhaseCall, the phase here is text: the rows use display words such as "empty" and
// "mic_muted" that no PhaseCall in the table carries.
struct StatusCall {
  std::string phase;
  std::string message;
};
using Call = std::variant<PhaseCall, StatusCall>;

// One row of the table: the calls are replayed in order against a new fixture, then the recorded
// events and tooltips must equal the two lists exactly, with nothing extra.
struct Transition {
  std::string name;
  // Stored before the calls are made. It changes the result only where a status has the phase
  // "recording".
  std::optional<RecordSource> source;
  std::vector<Call> calls;
  // A PhaseCall contributes one event and a StatusCall two, the pill's copy first and then the
  // copy for all windows.
  std::vector<RecordedEvent> events;
  // One entry for each PhaseCall and none for a StatusCall, so a display-only row leaves this
  // empty.
  std::vector<std::string> tray_tooltips;
};

// The phase channel's payload has no recordSource key; that key belongs to the overlay events.
RecordedEvent status_event(std::string payload) {
  return {"", "velmora-ondrel://status", std::move(payload)};
}
// Addressed to the window named "overlay". It goes out just before the broadcast with the same
// payload.
RecordedEvent overlay_to_pill(std::string payload) {
  return {"overlay", "velmora-ondrel://overlay", std::move(payload)};
}
RecordedEvent overlay_to_all(std::string payload) {
  return {"", "velmora-ondrel://overlay", std::move(payload)};
}

std::vector<Transition> transitions() {
  // The row that uses this still has PushToTalk stored, yet recordSource is null because the phase
  // is not "recording".
  const std::string transcribing =
      R"({"phase":"processing","message":"Transcribing…","recordSource":null})";
  // The two channels may word one transition differently: on cancel the status event says
  // "Cancelled" while the overlay says "Idle".
  const std::string idle = R"({"phase":"idle","message":"Idle","recordSource":null})";
  const std::string too_short =
      R"({"phase":"empty","message":"Too short — hold a little longer","recordSource":null})";
  const std::string locked =
      R"({"phase":"recording","message":"Hands-free · Ctrl+Super+Space to stop","recordSource":"handsfree"})";
  const std::string countdown = R"({"phase":"recording","message":"3s left","recordSource":"ptt"})";
  const std::string mic_error = R"({"phase":"error","message":"Mic error","recordSource":null})";
  const std::string muted =
      R"({"phase":"mic_muted","message":"Check your microphone","recordSource":null})";
  // The muted row shows the counting: four calls, phase, status, phase, status, give 1 + 2 + 1 + 2
  // = 6 events and two tooltips. Both tooltips are the idle one, so a repeated state is applied
  // again and not dropped.
  return {
      {"stop with a long enough take (source still stored)",
       RecordSource::PushToTalk,
       {PhaseCall{Phase::Processing, "Transcribing…"}, StatusCall{"processing", "Transcribing…"}},
       {status_event(R"({"phase":"processing","message":"Transcribing…"})"),
        overlay_to_pill(transcribing), overlay_to_all(transcribing)},
       {"Velmora Ondrel — transcribing…"}},
      {"cancel",
       std::nullopt,
       {PhaseCall{Phase::Idle, "Cancelled"}, StatusCall{"idle", "Idle"}},
       {status_event(R"({"phase":"idle","message":"Cancelled"})"), overlay_to_pill(idle),
        overlay_to_all(idle)},
       {"Velmora Ondrel — idle"}},
      {"take shorter than the minimum",
       std::nullopt,
       {PhaseCall{Phase::Idle, "Too short"},
        StatusCall{"empty", "Too short — hold a little longer"}},
       {status_event(R"({"phase":"idle","message":"Too short"})"), overlay_to_pill(too_short),
        overlay_to_all(too_short)},
       {"Velmora Ondrel — idle"}},
      {"push-to-talk locked into hands-free: display only",
       RecordSource::HandsFree,
       {StatusCall{"recording", "Hands-free · Ctrl+Super+Space to stop"}},
       {overlay_to_pill(locked), overlay_to_all(locked)},
       {}},
      {"countdown near the maximum length",
       RecordSource::PushToTalk,
       {StatusCall{"recording", "3s left"}},
       {overlay_to_pill(countdown), overlay_to_all(countdown)},
       {}},
      {"microphone muted",
       std::nullopt,
       {PhaseCall{Phase::Idle, "Ready"}, StatusCall{"idle", "Idle"},
        PhaseCall{Phase::Idle, "Microphone is muted"},
        StatusCall{"mic_muted", "Check your microphone"}},
       {status_event(R"({"phase":"idle","message":"Ready"})"), overlay_to_pill(idle),
        overlay_to_all(idle), status_event(R"({"phase":"idle","message":"Microphone is muted"})"),
        overlay_to_pill(muted), overlay_to_all(muted)},
       {"Velmora Ondrel — idle", "Velmora Ondrel — idle"}},
      {"microphone failed to start",
       std::nullopt,
       {PhaseCall{Phase::Idle, "Could not open microphone"}, StatusCall{"error", "Mic error"}},
       {status_event(R"({"phase":"idle","message":"Could not open microphone"})"),
        overlay_to_pill(mic_error), overlay_to_all(mic_error)},
       {"Velmora Ondrel — idle"}},
  };
}

TEST(StatusChannels, EachTransitionSendsItsTextsInPostingOrder) {
  for (const Transition& row : transitions()) {
    SCOPED_TRACE(row.name);
    // A new fixture for each row keeps one row's events and tooltips out of the next row's lists.
    SessionFixture f;
    // This must come before the calls, because set_status reads the source when it is called and
    // not when its job runs.
    f.state->record_source.set(row.source);
    for (const Call& call : row.calls) {
      // get_if gives null when the variant holds the other alternative, so the std::get in the
      // else branch cannot throw.
      if (const auto* phase = std::get_if<PhaseCall>(&call)) {
        set_phase(f.app, phase->phase, phase->message);
      } else {
        const auto& status = std::get<StatusCall>(call);
        set_status(f.app, status.phase, status.message);
      }
    }
    // Nothing is sent before the main thread runs its jobs: the callers never wait for it.
    EXPECT_THAT(f.events->events(), IsEmpty());
    f.main_thread->run_pending();
    EXPECT_THAT(f.events->events(), ElementsAreArray(row.events));
    EXPECT_EQ(f.tray->tooltips(), row.tray_tooltips);
  }
}

// The calling thread writes phase and status itself; only the events and the tray wait for the
// main thread. That is why run_pending is not called here: code that asks is_recording right after
// set_phase must already see the new phase.
TEST(StatusChannels, StateIsStoredBeforeTheMainThreadRuns) {
  SessionFixture f;
  f.state->record_source.set(RecordSource::HandsFree);
  set_phase(f.app, Phase::Recording, "Listening…");
  set_status(f.app, "recording", "Hands-free · Ctrl+Super+Space to stop");
  EXPECT_EQ(f.state->phase.get(), Phase::Recording);
  EXPECT_TRUE(is_recording(f.app));
  EXPECT_EQ(f.state->status.get(),
            (OverlayState{"recording", "Hands-free · Ctrl+Super+Space to stop", "handsfree"}));
}

// A new application shows "Ready", while the idle status set after a transition reads "Idle".
TEST(StatusChannels, InitialStatusIsReady) {
  SessionFixture f;
  EXPECT_EQ(f.state->status.get(), (OverlayState{"idle", "Ready", std::nullopt}));
  EXPECT_EQ(f.state->phase.get(), Phase::Idle);
}

TEST(StatusChannels, RecordSourceOnlyForTheExactRecordingPhase) {
  struct Row {
    std::string phase;
    std::optional<RecordSource> source;
    std::optional<std::string> expected;
  };
  // The match is exact and case-sensitive: "Recording" with a stored HandsFree gives no source.
  // "recording" without a stored source also gives none, not a default.
  const Row rows[] = {
      {"recording", RecordSource::PushToTalk, "ptt"},
      {"recording", RecordSource::HandsFree, "handsfree"},
      {"recording", std::nullopt, std::nullopt},
      {"processing", RecordSource::HandsFree, std::nullopt},
      {"Recording", RecordSource::HandsFree, std::nullopt},
      {"done", RecordSource::PushToTalk, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.phase);
    SessionFixture f;
    f.state->record_source.set(row.source);
    const OverlayState built = build_overlay_state(f.app, row.phase, "m");
    EXPECT_EQ(built, (OverlayState{row.phase, "m", row.expected}));
  }
}

TEST(StatusChannels, MissingPillWindowGetsNoEventOfItsOwn) {
  SessionFixture f;
  // With the pill window gone, its addressed event and its window requests are both skipped, but
  // the broadcast to all windows still goes out.
  f.overlay->set_exists(false);
  set_status(f.app, "idle", "Idle");
  f.main_thread->run_pending();
  const std::string idle = R"({"phase":"idle","message":"Idle","recordSource":null})";
  EXPECT_THAT(f.events->events(), ElementsAre(overlay_to_all(idle)));
  EXPECT_THAT(f.overlay->requests(), IsEmpty());
}

TEST(StatusChannels, StatusJobShowsThePillBeforeEmitting) {
  SessionFixture f;
  // The expected position is in scaled units: 1920x1080 at 1.5 is 1280x720. A pill 240 wide is
  // centred at (1280 - 240) / 2 = 520, and with a height of 136 its top at 534 leaves 720 - 534 -
  // 136 = 50 below it.
  f.overlay->set_monitors(MonitorInfo{1920, 1080, 1.5}, std::nullopt);
  set_status(f.app, "done", "Done");
  f.main_thread->run_pending();
  EXPECT_THAT(f.overlay->requests(), ElementsAre("ignore_cursor true", "on_top true", "show",
                                                 "size 240x136", "position 520,534"));
}

TEST(StatusChannels, RecordingAnnouncementSetsTrayThenStatusThenPill) {
  SessionFixture f;
  f.state->record_source.set(RecordSource::PushToTalk);
  // The status is built before the job is posted, so it carries the source stored at this moment,
  // "ptt".
  const OverlayState status = build_overlay_state(
      f.app, "recording", "Release Ctrl+Super to stop · Space locks hands-free");
  // The lambda borrows f and status by reference, which holds because run_pending executes it
  // before this test returns.
  f.main_thread->post([&] { announce_recording_on_main(f.app, "Listening…", status); });
  f.main_thread->run_pending();
  const std::string pill =
      R"({"phase":"recording","message":"Release Ctrl+Super to stop · Space locks hands-free","recordSource":"ptt"})";
  EXPECT_THAT(f.events->events(),
              ElementsAre(status_event(R"({"phase":"recording","message":"Listening…"})"),
                          overlay_to_pill(pill), overlay_to_all(pill)));
  EXPECT_EQ(f.tray->tooltips(), std::vector<std::string>{"Velmora Ondrel — listening…"});
  EXPECT_EQ(f.overlay->requests().front(), "ignore_cursor true");
}

TEST(StatusChannels, AnEndedLoopDropsTheJobsAndKeepsTheState) {
  SessionFixture f;
  // After close, posted jobs are dropped and the calls return normally. The stored phase and
  // status must change all the same, since they do not depend on the loop.
  f.main_thread->close();
  set_phase(f.app, Phase::Processing, "Transcribing…");
  set_status(f.app, "processing", "Transcribing…");
  EXPECT_EQ(f.state->phase.get(), Phase::Processing);
  EXPECT_EQ(f.state->status.get().phase, "processing");
  EXPECT_EQ(f.main_thread->run_pending(), 0u);
  EXPECT_THAT(f.events->events(), IsEmpty());
}

// Jobs posted by several threads run in the order they were posted: each thread posts under a
// test lock and notes the order, and the events must come out in exactly that order.
TEST(StatusChannels, JobsFromManyThreadsRunInPostingOrder) {
  SessionFixture f;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::mutex posting;
  std::vector<std::string> posted;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The lock covers both the post and the push_back. Without it another thread could post
        // between the two, and the noted order would differ from the real one.
        std::lock_guard guard(posting);
        const std::string message = std::to_string(t) + "-" + std::to_string(i);
        // Alternating the two setters checks that both channels share one queue and that neither
        // overtakes the other.
        if (i % 2 == 0) {
          set_phase(f.app, Phase::Processing, message);
        } else {
          set_status(f.app, "processing", message);
        }
        posted.push_back(message);
      }
    });
  }
  // This thread runs the jobs while the workers post. It stops once all 4 * 50 = 200 have been
  // posted and none is left.
  ASSERT_TRUE(f.main_thread->run_until([&] {
    return f.main_thread->posted() == kThreads * kPerThread && f.main_thread->pending() == 0;
  }));
  // The last worker may have posted its job but not yet noted the message, so posted may be read
  // only after the joins.
  for (auto& thread : threads) thread.join();
  f.main_thread->run_pending();

  std::vector<std::string> seen;
  for (const auto& event : f.events->events()) {
    if (event.window == "overlay") continue;  // the pill's own copy of an overlay event
    // 11 is the length of the searched text "message":" with its quotes and colon, so at points to
    // the first character of the message. The cut at the next quote works because messages such as
    // 2-17 contain no quotes or escapes.
    const auto at = event.payload.find("\"message\":\"") + 11;
    seen.push_back(event.payload.substr(at, event.payload.find('"', at) - at));
  }
  EXPECT_EQ(seen, posted);
}

}  // namespace
}  // namespace vo
