// The status pill: its place on the monitor, the hover tests, showing it, and the two loops.

#include "session/status/pill_geometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_fixture.h"
#include "session/status/status_pill.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Positions are logical: the monitor's size is divided by its scale, then the 240 × 136 pill is
// centred with 50 left below it. 1920 × 1080 at 1.5 is 1280 × 720, so x = (1280 - 240) / 2 = 520
// and y = 720 - 136 - 50 = 534. A negative result becomes 0: 300 / 1.5 = 200 is narrower than the
// pill and would give x = -20, and a height of 150 would give y = -36.
TEST(PillPlacement, Table) {
  struct Row {
    const char* name;
    MonitorInfo monitor;
    LogicalPoint expected;
  };
  const Row rows[] = {
      {"1920x1080 at 1.5", {1920, 1080, 1.5}, {520, 534}},
      {"1920x1080 at 1", {1920, 1080, 1.0}, {840, 894}},
      {"2560x1440 at 2", {2560, 1440, 2.0}, {520, 534}},
      {"1366x768 at 1.25", {1366, 768, 1.25}, {(1366 / 1.25 - 240) / 2, 768 / 1.25 - 136 - 50}},
      {"narrower than the pill", {300, 1080, 1.5}, {0, 534}},
      {"lower than pill and margin", {1920, 150, 1.0}, {840, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pill_position(row.monitor), row.expected);
  }
}

// The square sits bottom-centred: left = 780 + (360 - 48) / 2 = 936 and top = 801 + 204 - 48 =
// 957. Left and top edges count as inside, right and bottom edges do not. In a 30 × 20 window the
// side shrinks to 20, so left = 5; at width 101 the offset 26.5 rounds down to 26.
TEST(PillHover, Table) {
  // A 360 × 204 physical window at (780, 801): its hover square is 48 wide, x 936..983,
  // y 957..1004.
  const PhysicalRect pill{780, 801, 360, 204};
  struct Row {
    const char* name;
    PhysicalRect window;
    PhysicalPoint pointer;
    bool whole;
    bool expected;
  };
  const Row rows[] = {
      {"square: inside", pill, {950, 990}, false, true},
      {"square: left edge is inside", pill, {936, 1004}, false, true},
      {"square: right edge is outside", pill, {984, 990}, false, false},
      {"square: top edge is inside", pill, {950, 957}, false, true},
      {"square: just above", pill, {950, 956}, false, false},
      {"square: bottom edge is outside", pill, {950, 1005}, false, false},
      {"square: in the window, outside the square", pill, {800, 820}, false, false},
      {"whole: anywhere in the window", pill, {800, 820}, true, true},
      {"whole: top-left corner", pill, {780, 801}, true, true},
      {"whole: right edge is outside", pill, {1140, 900}, true, false},
      {"whole: bottom edge is outside", pill, {900, 1005}, true, false},
      {"whole: outside", pill, {100, 100}, true, false},
      {"small window: square is the height", {0, 0, 30, 20}, {5, 0}, false, true},
      {"small window: left of the square", {0, 0, 30, 20}, {4, 10}, false, false},
      {"odd width: left rounds down", {0, 0, 101, 60}, {26, 59}, false, true},
      {"odd width: one further left", {0, 0, 101, 60}, {25, 59}, false, false},
      {"zero size: never", {10, 10, 0, 0}, {10, 10}, true, false},
      {"zero width: never", {10, 10, 0, 50}, {10, 20}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pointer_over_pill(row.window, row.pointer, row.whole), row.expected);
  }
}

TEST(ShowOverlayWindow, ShowsAndPlacesOnItsMonitorElseThePrimary) {
  struct Row {
    const char* name;
    std::optional<MonitorInfo> current;
    std::optional<MonitorInfo> primary;
    std::vector<std::string> requests;
  };
  // These three requests come first in every row; size and position follow only when a monitor is
  // known.
  const std::vector<std::string> shown{"ignore_cursor true", "on_top true", "show"};
  auto with = [&](std::vector<std::string> more) {
    auto all = shown;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The two monitors give different heights, which shows which one was used: 720 - 186 = 534 on
  // its own, 800 - 186 = 614 on the primary. Both give x = 520.
  const Row rows[] = {
      {"its own monitor", MonitorInfo{1920, 1080, 1.5}, MonitorInfo{1280, 800, 1},
       with({"size 240x136", "position 520,534"})},
      {"primary when its own is unknown", std::nullopt, MonitorInfo{1280, 800, 1},
       with({"size 240x136", "position 520,614"})},
      {"no monitor known: shown, not placed", std::nullopt, std::nullopt, shown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fixture for each row, since the fake window keeps adding to its list of requests.
    SessionFixture f;
    f.overlay->set_monitors(row.current, row.primary);
    show_overlay_window(f.app);
    EXPECT_EQ(f.overlay->requests(), row.requests);
  }
}

TEST(ShowOverlayWindow, MissingWindowIsLeftAloneAndFailuresDoNotStopTheSteps) {
  SessionFixture f;
  f.overlay->set_exists(false);
  show_overlay_window(f.app);
  EXPECT_THAT(f.overlay->requests(), IsEmpty());

  f.overlay->set_exists(true);
  f.overlay->set_failing(true);
  show_overlay_window(f.app);
  // All five steps are still tried when they fail: cursor, on top, show, size and position.
  EXPECT_EQ(f.overlay->requests().size(), 5u);
}

TEST(ShowStatusPill, PostsTheShowAndSendsNoEvent) {
  SessionFixture f;
  show_status_pill(f.app);
  // Nothing reaches the window until the main thread runs the posted job.
  EXPECT_THAT(f.overlay->requests(), IsEmpty());
  f.main_thread->run_pending();
  EXPECT_EQ(f.overlay->requests().size(), 5u);
  EXPECT_THAT(f.events->events(), IsEmpty());
}

TEST(CursorOverOverlay, FalseWhenAnythingIsUnknown) {
  SessionFixture f;
  f.overlay->set_outer_rect(PhysicalRect{0, 0, 100, 100});
  // The lowest row of the square, which here spans x 26 to 73 and y 52 to 99, so this passes even
  // without the whole-window test.
  f.overlay->set_cursor(PhysicalPoint{50, 99});
  EXPECT_TRUE(cursor_over_overlay(f.app, false));

  f.overlay->set_cursor(std::nullopt);
  // The unknown cases ask about the whole window, the wider of the two tests, so false can only
  // come from what is missing. Each missing part is put back before the next is taken away.
  EXPECT_FALSE(cursor_over_overlay(f.app, true));
  f.overlay->set_cursor(PhysicalPoint{50, 99});
  f.overlay->set_outer_rect(std::nullopt);
  EXPECT_FALSE(cursor_over_overlay(f.app, true));
  f.overlay->set_outer_rect(PhysicalRect{0, 0, 100, 100});
  f.overlay->set_exists(false);
  EXPECT_FALSE(cursor_over_overlay(f.app, true));
}

// The pointer's path, by poll: each entry is where the pointer is during that 45 ms poll.
TEST(WatchOverlayHover, StartsInTheSquareEndsOutsideTheWindowEmitsOnChangesOnly) {
  SessionFixture f;
  const PhysicalRect pill{780, 801, 360, 204};
  f.overlay->set_outer_rect(pill);
  const std::vector<PhysicalPoint> path{
      {100, 100},   // 1: away
      {800, 820},   // 2: in the window but not the square: no hover
      {950, 990},   // 3: in the square: hover starts
      {800, 820},   // 4: anywhere in the window keeps it
      {1139, 801},  // 5: still inside
      {1140, 801},  // 6: out: hover ends
      {100, 100},   // 7: away
  };
  std::size_t poll = 0;
  std::stop_source stop;
  std::vector<std::pair<std::size_t, std::string>> emitted;
  f.overlay->set_cursor(path[0]);
  f.clock->set_on_sleep([&] {
    // Runs inside each sleep, before the poll that follows it.
    const auto events = f.events->events();
    // Picks up only the events added since the last sleep. They came from the poll just finished,
    // and `poll` still holds its number because it advances further down; moving this below the
    // cursor step would label each event one too high.
    for (std::size_t i = emitted.size(); i < events.size(); ++i) {
      emitted.emplace_back(poll, events[i].payload);
    }
    // The eighth sleep: the events of poll 7 are already collected above, so the stop loses none
    // of them.
    if (poll == path.size()) {
      stop.request_stop();
      return;
    }
    f.overlay->set_cursor(path[poll++]);
  });
  watch_overlay_hover(f.app, stop.get_token());

  using Emitted = std::pair<std::size_t, std::string>;
  // Poll 2 lies in the window but cannot start a hover, and polls 4 and 5 lie outside the square
  // but keep it. At poll 6 x = 1140 = 780 + 360, the first column past the right edge.
  EXPECT_THAT(emitted, ElementsAre(Emitted{3, "true"}, Emitted{6, "false"}));
  EXPECT_EQ(f.events->names(), (std::vector<std::string>{"velmora-ondrel://overlay-hover",
                                                         "velmora-ondrel://overlay-hover"}));
  // Seven polls and the sleep that was stopped: 8 × 45 = 360 ms.
  EXPECT_EQ(f.clock->elapsed(), 45ms * (path.size() + 1));
}

TEST(WatchOverlayHover, ZeroSizedWindowIsNeverHovered) {
  SessionFixture f;
  f.overlay->set_outer_rect(PhysicalRect{0, 0, 0, 0});
  // The pointer lies exactly on the window's origin, the one point an inclusive edge test would
  // accept.
  f.overlay->set_cursor(PhysicalPoint{0, 0});
  std::stop_source stop;
  f.clock->set_on_sleep([&] {
    // The watch runs on this thread until it is told to stop, so the hook ends it after 20 sleeps.
    if (f.clock->sleeps() == 20) stop.request_stop();
  });
  watch_overlay_hover(f.app, stop.get_token());
  EXPECT_THAT(f.events->events(), IsEmpty());
}

TEST(RefreshStatusPillLoop, ShowsThePillEveryFourSeconds) {
  SessionFixture f;
  std::stop_source stop;
  std::vector<std::size_t> posted_at_sleep;
  f.clock->set_on_sleep([&] {
    // Counts the jobs posted before this sleep. They stay queued until run_pending below, so the
    // loop itself never touches the window.
    posted_at_sleep.push_back(f.main_thread->posted());
    if (f.clock->sleeps() == 3) stop.request_stop();
  });
  refresh_status_pill_loop(f.app, stop.get_token());
  // The first show comes only after the first 4 s; the third sleep was cut short by the stop.
  EXPECT_THAT(posted_at_sleep, ElementsAre(0u, 1u, 2u));
  // The stopped third sleep still counts its full 4 s in virtual time, but no show follows it: two
  // posted shows of five requests each.
  EXPECT_EQ(f.clock->elapsed(), 12s);
  f.main_thread->run_pending();
  EXPECT_EQ(f.overlay->requests().size(), 2u * 5u);
  EXPECT_THAT(f.events->events(), IsEmpty());
}

}  // namespace
}  // namespace vo
