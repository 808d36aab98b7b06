// The vocabulary watchers on real parts: a GTK window whose field holds the delivered text is
// edited and the field watcher learns the correction through AT-SPI; another X client copies a
// corrected version and the clipboard watcher learns it through the X11 clipboard. The
// watchers run in virtual time; the readings are real.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/accessibility/atspi_accessibility_tree.h"
#include "platform/linux/x11/x11_clipboard.h"
#include "session/vocab_host.h"
#include "session_fixture.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/text_field_window.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// A reference number keeps this test's texts apart from any other window's.
const std::string kReference = "ticket " + std::to_string(::getpid());
const std::string kDelivered =
    "please deploy the billing service on kubernetis today " + kReference;
const std::string kCorrected =
    "please deploy the billing service on Kubernetes today " + kReference;

struct WatcherFixture : test::SessionFixture {
  explicit WatcherFixture(std::shared_ptr<AccessibilityTree> tree,
                          std::shared_ptr<Clipboard> clipboard = nullptr)
      : host(std::make_shared<AppVocabHost>(
            app,
            [this](const AppConfig& config) -> Status {
              written.push_back(config);
              return ok();
            },
            std::move(tree), std::move(clipboard))) {
    AppConfig config;
    config.autoLearnVocab = true;
    state->config.set(config);
  }

  bool learned_kubernetes() const {
    for (const VocabEntry& entry : state->config.get().vocab) {
      if (entry.term == "Kubernetes" &&
          entry.misspellings == std::vector<std::string>{"kubernetis"}) {
        return true;
      }
    }
    return false;
  }

  std::vector<AppConfig> written;
  std::shared_ptr<AppVocabHost> host;
};

TEST(FieldWatcherOnTheDesktop, LearnsTheWordTheUserCorrectedInTheField) {
  VO_REQUIRE_TEST_DESKTOP();
  auto tree = AtspiAccessibilityTree::connect();
  ASSERT_NE(tree, nullptr);
  test::TextFieldWindow window({"--title", "delivered " + kReference});
  ASSERT_TRUE(window.ready());

  // Other tests' windows may take the focus for a moment; a watch they disturbed is run again.
  bool learned = false;
  for (int attempt = 0; attempt < 3 && !learned; ++attempt) {
    WatcherFixture f(tree);
    ASSERT_TRUE(window.set_text(kDelivered));
    // The window tells it has the focus before the accessibility bus shows it: the watch
    // starts once the field reads as focused (real time, bounded).
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (read_focused_text(*tree) != kDelivered && std::chrono::steady_clock::now() < deadline) {
      window.focus();
      std::this_thread::sleep_for(50ms);
    }
    int sleeps = 0;
    f.clock->set_on_sleep([&] {
      ++sleeps;
      // The user fixes the word before the second reading (sleep 1 is the start wait). The
      // window and the accessibility bus take their time on a loaded machine: the reading
      // waits (real time, bounded) until the bus shows the fix.
      if (sleeps != 3) return;
      window.set_text(kCorrected);
      test::eventually([&] { return read_focused_text(*tree) == kCorrected; }, 10s);
    });
    watch_focused_field_for_edits(*f.host, kDelivered);
    learned = f.learned_kubernetes();
    if (!learned) continue;
    EXPECT_EQ(f.written.size(), 1u);
    // Seen first at the second reading (1200 ms); learned once it had settled for 1600 ms.
    EXPECT_EQ(f.clock->elapsed(), 2800ms);
    const auto names = f.events->names();
    EXPECT_NE(std::find(names.begin(), names.end(), "velmora-ondrel://vocab-learned"), names.end());
  }
  EXPECT_TRUE(learned) << "the field watcher did not learn the correction";
}

TEST(ClipboardWatcherOnTheDesktop, LearnsACorrectedCopyFromAnotherApplication) {
  test::PrivateXServer server;
  VO_REQUIRE_PRIVATE_X_SERVER(server);
  auto clipboard = std::make_shared<X11Clipboard>(server.display());
  test::TextFieldWindow other_application({"--ready-when-shown"}, server.display());
  ASSERT_TRUE(other_application.ready());
  WatcherFixture f(nullptr, clipboard);

  // The paste left the delivered text on the clipboard; the user then copies a fixed version
  // from another application between the second and the third poll.
  ASSERT_TRUE(clipboard->set_text(kDelivered));
  int sleeps = 0;
  f.clock->set_on_sleep([&] {
    if (++sleeps != 3) return;
    other_application.copy("  " + kCorrected + "\n");
    // The other application's claim reaches the X server in its own time.
    test::eventually([&] { return clipboard->get_text() == "  " + kCorrected + "\n"; }, 10s);
  });
  watch_clipboard_for_edits(*f.host, kDelivered);

  EXPECT_TRUE(f.learned_kubernetes());
  EXPECT_EQ(f.written.size(), 1u);
  EXPECT_EQ(f.clock->elapsed(), 3000ms);
}

}  // namespace
}  // namespace vo
