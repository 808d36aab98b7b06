/*
 * Tests what the tray does: the request that each menu item leads to in a given phase, the
 * TraySpec handed to the builder, and the icon events that act. The handlers are called directly
 * for the tables of cases, and once through the callbacks of a built spec, which shows that
 * build_tray connects them. Logs are read after run_pending wherever a handler may have queued
 * work for the main thread.
 */
#include "shell/tray_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/status/tray_state.h"
#include "shell/shell_fixture.h"

namespace vo {
namespace {

using test::ShellFixture;

// One menu choice and all it may cause. The lists are compared whole, so an empty one means that
// nothing of that kind may happen; pill_shown defaults to false so that most cases can leave it
// out.
struct MenuCase {
  const char* name;
  const char* item;
  Phase phase;
  std::vector<std::string> calls;        // backend calls
  std::vector<std::string> windows;      // window requests
  std::vector<std::string> navigations;  // payloads of "navigate"
  bool pill_shown = false;
};

class TrayMenuTest : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuTest, ActsByItemAndPhase) {
  const MenuCase& c = GetParam();
  ShellFixture f;
  const ShellContext context = f.context();
  // Set before the choice because "handsfree" depends on it: it starts when idle, stops when
  // recording and does nothing while processing.
  f.state->phase.set(c.phase);

  on_tray_menu(context, c.item);
  f.main_thread->run_pending();

  EXPECT_EQ(*f.calls, c.calls);
  EXPECT_EQ(f.windows->log, c.windows);
  std::vector<std::string> navigations;
  for (const auto& event : f.events->events()) {
    if (event.name == "velmora-ondrel://navigate") navigations.push_back(event.payload);
  }
  EXPECT_EQ(navigations, c.navigations);
  const auto overlay = f.overlay->requests();
  // Only "show" is looked for; other requests to the pill do not fail a case.
  EXPECT_EQ(std::find(overlay.begin(), overlay.end(), "show") != overlay.end(), c.pill_shown);
}

// Ids are case-sensitive: "quit" exits, "Quit" is unknown and does nothing. The fixture's
// start_handsfree fails with "Microphone is busy", so the idle hands-free case also covers a
// failed start, which opens no window.
INSTANTIATE_TEST_SUITE_P(
    Items, TrayMenuTest,
    ::testing::Values(
        MenuCase{"OpenShowsHistory", "show", Phase::Idle, {}, {"show main"}, {"\"history\""}},
        MenuCase{
            "HistoryShowsHistory", "history", Phase::Recording, {}, {"show main"}, {"\"history\""}},
        MenuCase{"SettingsShowsSettings",
                 "settings",
                 Phase::Processing,
                 {},
                 {"show main"},
                 {"\"settings\""}},
        MenuCase{"PillShowsPill", "pill", Phase::Idle, {}, {}, {}, true},
        MenuCase{"HandsFreeWhileIdleStarts", "handsfree", Phase::Idle, {"start handsfree"}, {}, {}},
        MenuCase{"HandsFreeWhileRecordingStops", "handsfree", Phase::Recording, {"stop"}, {}, {}},
        MenuCase{"HandsFreeWhileProcessingDoesNothing", "handsfree", Phase::Processing, {}, {}, {}},
        MenuCase{"CancelWhileIdleStillCancels", "cancel", Phase::Idle, {"cancel"}, {}, {}},
        MenuCase{"CancelWhileProcessing", "cancel", Phase::Processing, {"cancel"}, {}, {}},
        MenuCase{"QuitExitsWithZero", "quit", Phase::Recording, {}, {"exit 0"}, {}},
        MenuCase{"UnknownIdDoesNothing", "Quit", Phase::Idle, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildTray, SevenItemsInOrderWithTheIdleImageAndTooltip) {
  ShellFixture f;
  ASSERT_TRUE(build_tray(f.context()));
  // The spec is an optional that the builder fills, so it must be there before it is dereferenced.
  ASSERT_TRUE(f.trays->built);
  const TraySpec& spec = *f.trays->built;
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Velmora Ondrel — idle");
  EXPECT_EQ(spec.image, tray_icon_image(TrayState::Idle));
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : spec.items) items.emplace_back(item.id, item.label);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"show", "Open Velmora Ondrel"},
      {"pill", "Show status pill"},
      {"history", "History"},
      {"settings", "Settings"},
      {"handsfree", "Start / Stop hands-free"},
      {"cancel", "Cancel"},
      {"quit", "Quit"}};
  EXPECT_EQ(items, expected);
  // The application now reaches the tray for its states.
  EXPECT_EQ(f.app.tray(), f.trays->tray);
}

TEST(BuildTray, MenuChoicesAndClicksReachTheHandlers) {
  ShellFixture f;
  ASSERT_TRUE(build_tray(f.context()));
  // The context passed to build_tray was a temporary and is gone by now; the handlers work because
  // they hold their own.
  f.trays->built->on_menu("cancel");
  EXPECT_EQ(*f.calls, std::vector<std::string>{"cancel"});
  // This relies on a default TrayIconEvent being a released left click, the one event in the table
  // below that acts.
  f.trays->built->on_icon(TrayIconEvent{});
  f.main_thread->run_pending();
  EXPECT_EQ(f.windows->log, std::vector<std::string>{"show main"});
}

TEST(BuildTray, AFailureIsReturnedAndNoTrayIsKept) {
  ShellFixture f;
  f.trays->failure = "Tray: no display";
  const auto built = build_tray(f.context());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "Tray: no display");
  // The fixture starts with no tray, and a failed build must leave it so.
  EXPECT_EQ(f.app.tray(), nullptr);
}

TEST(TrayIcon, OnlyAReleasedLeftClickShowsThePillAndTheMainWindow) {
  using Kind = TrayIconEvent::Kind;
  using Button = TrayIconEvent::Button;
  // The first case is the one that acts; the others each change its kind, its button or the
  // released flag, so each condition is tested alone.
  const std::vector<std::pair<TrayIconEvent, bool>> cases{
      {{Kind::Click, Button::Left, true}, true},
      {{Kind::Click, Button::Left, false}, false},
      {{Kind::Click, Button::Right, true}, false},
      {{Kind::Click, Button::Middle, true}, false},
      {{Kind::DoubleClick, Button::Left, true}, false},
      {{Kind::Enter, Button::Left, true}, false},
      {{Kind::Move, Button::Left, true}, false},
      {{Kind::Leave, Button::Left, true}, false},
  };
  for (const auto& [event, acts] : cases) {
    // A new fixture for each event, so that requests from an earlier one cannot count.
    ShellFixture f;
    on_tray_icon(f.context(), event);
    f.main_thread->run_pending();
    const auto overlay = f.overlay->requests();
    const bool pill = std::find(overlay.begin(), overlay.end(), "show") != overlay.end();
    EXPECT_EQ(pill, acts) << static_cast<int>(event.kind) << "/" << static_cast<int>(event.button);
    EXPECT_EQ(f.windows->log.size(), acts ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vo
