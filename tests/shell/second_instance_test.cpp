/*
 * Checks what a running application does with the command line of a second launch: which arguments
 * count as deep links, and what the launch does to the main window, the pill and the sign-in. The
 * filter is tested as a plain function; the handler runs against ShellFixture, whose doubles log
 * what reaches them.
 */
#include "shell/second_instance.h"

#include <gtest/gtest.h>

#include "shell/shell_fixture.h"

namespace vo {
namespace {

using test::ShellFixture;

TEST(FilterDeepLinkArgs, KeepsArgumentsThatBeginWithTheSchemeInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> links;
  };
  // The match is a case-sensitive prefix test: a space, quote or flag name before the scheme rules
  // an argument out.
  const std::vector<Case> cases{
      {{"/usr/bin/velmora-ondrel"}, {}},
      {{"/usr/bin/velmora-ondrel", "velmora-ondrel://auth/callback?code=1&challenge=2"},
       {"velmora-ondrel://auth/callback?code=1&challenge=2"}},
      {{"velmora-ondrel://"}, {"velmora-ondrel://"}},
      {{"VELMORA-ONDREL://auth/callback"}, {}},
      {{" velmora-ondrel://auth"}, {}},
      {{"\"velmora-ondrel://auth\""}, {}},
      {{"--flag=velmora-ondrel://x"}, {}},
      {{"velmora-ondrel:/x"}, {}},
      {{"velmora-ondrel://b", "x", "velmora-ondrel://a"},
       {"velmora-ondrel://b", "velmora-ondrel://a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter_deep_link_args(c.args), c.links) << testing::PrintToString(c.args);
  }
}

TEST(HandleSecondInstance, ShowsTheMainWindowAndThePillAndStartsNoSignIn) {
  ShellFixture f;
  handle_second_instance(f.context(), {"/usr/bin/velmora-ondrel"}, "/tmp");
  f.main_thread->run_pending();
  EXPECT_EQ(f.windows->log, std::vector<std::string>{"show main"});
  const auto overlay = f.overlay->requests();
  EXPECT_NE(std::find(overlay.begin(), overlay.end(), "show"), overlay.end());
  EXPECT_TRUE(f.calls->empty());
}

TEST(HandleSecondInstance, HandsItsDeepLinksToTheSignIn) {
  ShellFixture f;
  handle_second_instance(
      f.context(),
      {"/usr/bin/velmora-ondrel", "velmora-ondrel://auth/callback?code=c&challenge=h", "other"},
      "/home");
  EXPECT_EQ(*f.calls, std::vector<std::string>{
                          "sign-in second velmora-ondrel://auth/callback?code=c&challenge=h"});
  // There is no run_pending here: the main window is shown within the call, not by queued work.
  EXPECT_EQ(f.windows->log, std::vector<std::string>{"show main"});
}

}  // namespace
}  // namespace vo
