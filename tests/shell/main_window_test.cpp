/*
 * Feeds window events to the main window's handler and compares two records, the window log and
 * the list of calls, with what each event should cause.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include "shell/shell_fixture.h"

namespace vo {
namespace {

using test::ShellFixture;

TEST(MainWindowEvents, CloseHidesTheWindowAndKeepsTheProcess) {
  ShellFixture f;
  on_main_window_event(f.context(), "main", WindowEvent::CloseRequested);
  // The whole log is compared, so anything done to the window besides hiding it would fail here.
  EXPECT_EQ(f.windows->log, std::vector<std::string>{"hide main"});
  EXPECT_TRUE(f.calls->empty());
}

TEST(MainWindowEvents, FocusLossEndsTheCapturesAndRegistersWithoutAnyReport) {
  ShellFixture f;
  on_main_window_event(f.context(), "main", WindowEvent::FocusLost);
  EXPECT_EQ(*f.calls, (std::vector<std::string>{"end captures, register"}));
  EXPECT_TRUE(f.events->events().empty());
  EXPECT_TRUE(f.windows->log.empty());
}

TEST(MainWindowEvents, FocusGainAndEventsOfTheOverlayDoNothing) {
  ShellFixture f;
  const auto context = f.context();
  on_main_window_event(context, "main", WindowEvent::FocusGained);
  // These same events act on the main window in the tests above; here the label alone makes them
  // do nothing.
  on_main_window_event(context, "overlay", WindowEvent::CloseRequested);
  on_main_window_event(context, "overlay", WindowEvent::FocusLost);
  EXPECT_TRUE(f.calls->empty());
  EXPECT_TRUE(f.windows->log.empty());
}

TEST(ShowMainWindow, AMissingWindowIsLeftAlone) {
  ShellFixture f;
  f.windows->has_main_ = false;
  show_main_window(f.context());
  EXPECT_TRUE(f.windows->log.empty());
}

}  // namespace
}  // namespace vo
