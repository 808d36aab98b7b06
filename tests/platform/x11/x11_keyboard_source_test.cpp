// The X11 keyboard source on an X server of the test's own, with a focused window of the test
// and keys typed through XTest: what the handler is told (keys, order, the keys down before each
// event, synthetic input), which keys it can take away from the window, the lock-key and
// autorepeat cases, a grab another program holds, a keyboard mapping change, and a lost server.

#include "platform/linux/x11/x11_keyboard_source.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/private_x_server.h"
#include "support/x_key_window.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::KeyWindow;

constexpr std::uint32_t kVkA = 0x41;
constexpr std::uint32_t kVkEscape = 0x1B;
constexpr std::uint32_t kVkSpace = 0x20;
constexpr std::uint32_t kVkZ = 0x5A;
// The probe key that shows the source is running, and the marker key that shows what reached
// the window: the recorder keeps neither.
constexpr std::uint32_t kVkF11 = 0x7A;
constexpr std::uint32_t kVkF12 = 0x7B;

// What the handler saw of one event.
struct Seen {
  KeyEvent event;
  bool ctrl_before = false;
  bool win_before = false;

  bool operator==(const Seen&) const = default;
};

// The handler: records what it is told and answers with `decide`.
class Recorder {
 public:
  KeyVerdict on_event(const KeyEvent& event, const KeyState& keys) {
    std::lock_guard guard(lock_);
    if (event.virtual_key == kVkF11) {
      probed_ = true;
      changed_.notify_all();
      return KeyVerdict::Pass;
    }
    if (event.virtual_key == kVkF12) return KeyVerdict::Pass;
    seen_.push_back({event, keys.is_down(vk::kControl),
                     keys.is_down(vk::kLeftWin) || keys.is_down(vk::kRightWin)});
    changed_.notify_all();
    return decide_ ? decide_(event) : KeyVerdict::Pass;
  }

  void decide(std::function<KeyVerdict(const KeyEvent&)> decide) {
    std::lock_guard guard(lock_);
    decide_ = std::move(decide);
  }

  // Waits until an event matches; true when one did within the limit.
  bool wait_for(const KeyEvent& wanted, std::chrono::milliseconds limit = 5s) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] {
      for (const Seen& seen : seen_) {
        if (seen.event.virtual_key == wanted.virtual_key && seen.event.down == wanted.down) {
          return true;
        }
      }
      return false;
    });
  }

  bool wait_for_probe(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return probed_; });
  }

  std::vector<Seen> take() {
    std::lock_guard guard(lock_);
    return std::exchange(seen_, {});
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  bool probed_ = false;
  std::function<KeyVerdict(const KeyEvent&)> decide_;
};

KeyVerdict swallow_all(const KeyEvent&) {
  return KeyVerdict::Swallow;
}

class X11KeyboardSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_PRIVATE_X_SERVER(server_);
    window_.emplace(server_.display());
    ASSERT_TRUE(window_->ready());
    auto opened = X11KeyboardSource::open(server_.display());
    ASSERT_TRUE(opened) << opened.error();
    source_ = std::move(*opened);
    runner_ = std::thread([this] {
      result_ = source_->run([this](const KeyEvent& event, const KeyState& keys) {
        return recorder_.on_event(event, keys);
      });
    });
    ASSERT_TRUE(wait_until_observing());
  }

  void TearDown() override {
    if (runner_.joinable()) {
      source_->stop();
      runner_.join();
      EXPECT_TRUE(result_) << result_.error();
    }
  }

  // The source selects its events on its own thread: tap a probe key until it is seen.
  bool wait_until_observing() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      window_->tap(XK_F11);
      if (recorder_.wait_for_probe(100ms)) {
        window_->presses_before_marker(XK_F12);
        return true;
      }
    }
    return false;
  }

  // set_grabs takes effect on the source's thread: type the key (with `held` modifiers) until
  // a swallowing handler keeps it from the window (`taken`), or lets it through (not `taken`).
  bool wait_until(bool taken, unsigned long keysym, const std::string& name,
                  std::vector<unsigned long> held = {}) {
    return wait_until_typed(taken, name, [&] {
      for (unsigned long modifier : held) window_->press(modifier);
      window_->tap(keysym);
      for (auto it = held.rbegin(); it != held.rend(); ++it) window_->release(*it);
    });
  }

  bool wait_until_typed(bool taken, const std::string& name, const std::function<void()>& type) {
    recorder_.decide(swallow_all);
    bool done = false;
    for (int attempt = 0; attempt < 200 && !done; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(10ms);
      type();
      const auto presses = window_->presses_before_marker(XK_F12);
      if (!presses) continue;
      const bool reached = std::find(presses->begin(), presses->end(), name) != presses->end();
      done = reached != taken;
    }
    recorder_.decide(nullptr);
    recorder_.take();
    return done;
  }

  std::vector<std::string> presses_at_window() {
    auto presses = window_->presses_before_marker(XK_F12);
    EXPECT_TRUE(presses) << "the marker key did not reach the window";
    return presses.value_or(std::vector<std::string>{});
  }

  test::PrivateXServer server_;
  std::optional<KeyWindow> window_;
  std::unique_ptr<X11KeyboardSource> source_;
  Recorder recorder_;
  std::thread runner_;
  Status result_;
};

TEST_F(X11KeyboardSourceTest, ReportsEveryKeyInOrderWithTheKeysDownBeforeIt) {
  window_->press(XK_Control_L);
  window_->press(XK_Super_L);
  window_->tap(XK_a);
  window_->release(XK_Super_L);
  window_->release(XK_Control_R);  // never pressed: not reported
  window_->release(XK_Control_L);
  ASSERT_TRUE(recorder_.wait_for({vk::kLeftControl, false}));

  const std::vector<Seen> expected = {
      {{vk::kLeftControl, true, true}, false, false},
      {{vk::kLeftWin, true, true}, true, false},
      {{kVkA, true, true}, true, true},
      {{kVkA, false, true}, true, true},
      {{vk::kLeftWin, false, true}, true, true},
      {{vk::kLeftControl, false, true}, true, false},
  };
  EXPECT_EQ(recorder_.take(), expected);
  // Nothing was grabbed, so everything reached the window.
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{"Control_L", "Super_L", "a"}));
}

TEST_F(X11KeyboardSourceTest, KeysThatAreNotGrabbedReachTheWindowWhateverTheVerdict) {
  recorder_.decide(swallow_all);
  window_->tap(XK_a);
  window_->tap(XK_Escape);
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{"a", "Escape"}));
}

TEST_F(X11KeyboardSourceTest, AGrabbedPressIsSwallowedOrReplayedByItsVerdict) {
  source_->set_grabs({{kVkEscape}});
  ASSERT_TRUE(wait_until(true, XK_Escape, "Escape"));

  struct Case {
    const char* name;
    KeyVerdict verdict;
    bool num_lock;
    std::vector<std::string> at_window;
  };
  const Case cases[] = {
      {"swallowed", KeyVerdict::Swallow, false, {"a"}},
      {"passed on", KeyVerdict::Pass, false, {"Escape", "a"}},
      {"swallowed with Num Lock on", KeyVerdict::Swallow, true, {"a"}},
      {"passed on with Num Lock on", KeyVerdict::Pass, true, {"Escape", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->set_num_lock(c.num_lock);
    window_->presses_before_marker(XK_F12);
    // By value: the source's thread may still ask after this case's loop turn has ended.
    recorder_.decide([verdict = c.verdict](const KeyEvent& event) {
      return event.virtual_key == kVkEscape ? verdict : KeyVerdict::Pass;
    });
    // Keys typed after a swallowed press still reach the window.
    window_->tap(XK_Escape);
    window_->tap(XK_a);
    EXPECT_EQ(presses_at_window(), c.at_window);
  }
  window_->set_num_lock(false);
}

TEST_F(X11KeyboardSourceTest, ExactModifierGrabsTakeOnlyThatChord) {
  // Shift+Alt+Z; Alt is the first modifier bit on the server's default map.
  source_->set_grabs({{.virtual_key = kVkZ, .alt = true, .shift = true}});
  ASSERT_TRUE(wait_until(true, XK_z, "z", {XK_Shift_L, XK_Alt_L}));
  recorder_.decide(swallow_all);

  window_->press(XK_Shift_L);
  window_->press(XK_Alt_L);
  window_->tap(XK_z);
  window_->release(XK_Alt_L);
  window_->tap(XK_z);  // Shift+Z: not the chord
  window_->release(XK_Shift_L);
  window_->tap(XK_z);  // Z alone
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{"Shift_L", "Alt_L", "z", "z"}));
}

TEST_F(X11KeyboardSourceTest, AnyModifierGrabsTakeTheKeyWithEveryChord) {
  source_->set_grabs({{.virtual_key = kVkSpace, .any_modifiers = true}});
  ASSERT_TRUE(wait_until(true, XK_space, "space", {XK_Control_L, XK_Super_L}));
  recorder_.decide([](const KeyEvent& event) {
    return event.virtual_key == kVkSpace ? KeyVerdict::Swallow : KeyVerdict::Pass;
  });

  window_->press(XK_Control_L);
  window_->press(XK_Super_L);
  window_->tap(XK_space);
  window_->release(XK_Super_L);
  window_->release(XK_Control_L);
  window_->tap(XK_space);
  window_->press(XK_Shift_L);
  window_->tap(XK_space);
  window_->release(XK_Shift_L);
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{"Control_L", "Super_L", "Shift_L"}));

  // Once the grab is dropped the key is the window's again.
  source_->set_grabs({});
  EXPECT_TRUE(wait_until(false, XK_space, "space"));
}

TEST_F(X11KeyboardSourceTest, AutorepeatOfAGrabbedKeyFollowsThePressVerdict) {
  ASSERT_TRUE(window_->set_autorepeat(50ms, 20ms));
  source_->set_grabs({{kVkEscape}});
  ASSERT_TRUE(wait_until(true, XK_Escape, "Escape"));

  // Autorepeat sends presses with no raw event of their own: each is answered as the press that
  // started it was. The hold is part of what is typed, not a wait for the source.
  for (const KeyVerdict verdict : {KeyVerdict::Swallow, KeyVerdict::Pass}) {
    SCOPED_TRACE(verdict == KeyVerdict::Swallow ? "swallowed" : "passed on");
    recorder_.decide([verdict](const KeyEvent&) { return verdict; });
    window_->press(XK_Escape);
    std::this_thread::sleep_for(300ms);
    window_->release(XK_Escape);
    const std::vector<std::string> presses = presses_at_window();
    const auto escapes = std::count(presses.begin(), presses.end(), "Escape");
    if (verdict == KeyVerdict::Swallow) {
      EXPECT_EQ(escapes, 0);
    } else {
      EXPECT_GE(escapes, 3);
    }
  }
}

TEST_F(X11KeyboardSourceTest, AGrabHeldByAnotherProgramIsReportedOnceAndTheRestWorks) {
  // Held without the lock-key variants: with Caps and Num Lock off the key is the other
  // program's all the same.
  ASSERT_TRUE(window_->grab_key_as_other_program(XK_Escape, 0));
  recorder_.decide(swallow_all);
  const KeyGrab escape{kVkEscape};

  testing::internal::CaptureStderr();
  EXPECT_EQ(source_->set_grabs({escape, {kVkZ}}), std::vector<KeyGrab>{escape});
  const bool z_grabbed = wait_until(true, XK_z, "z");
  // A new set that still asks for the refused key does not report it again on the standard
  // error stream, but answers it each time, also when the same set is asked for again.
  EXPECT_EQ(source_->set_grabs({escape, {kVkA}}), std::vector<KeyGrab>{escape});
  EXPECT_EQ(source_->set_grabs({escape, {kVkA}}), std::vector<KeyGrab>{escape});
  const bool a_grabbed = wait_until(true, XK_a, "a");
  // With any modifiers the key is still taken with every other chord: not answered.
  EXPECT_EQ(source_->set_grabs({{.virtual_key = kVkEscape, .any_modifiers = true}, {kVkA}}),
            std::vector<KeyGrab>{});
  EXPECT_EQ(source_->set_grabs({escape, {kVkA}}), std::vector<KeyGrab>{escape});
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(z_grabbed);
  ASSERT_TRUE(a_grabbed);

  EXPECT_EQ(errors,
            "Velmora Ondrel: another program holds the key Escape, so it cannot be swallowed\n");
  // Still observed (the other program gets the key), and the other grabs swallow.
  recorder_.decide(swallow_all);
  window_->tap(XK_Escape);
  EXPECT_TRUE(recorder_.wait_for({kVkEscape, true}));
  window_->tap(XK_a);
  window_->tap(XK_b);
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{"Escape", "b"}));
}

// A look at keys another program may hold takes nothing from the applications: the grabs in
// place stay, and a key looked at but not in place still reaches the window afterwards.
TEST_F(X11KeyboardSourceTest, ALookTellsWhatAnotherProgramHoldsNowAndMovesNoGrab) {
  const KeyGrab escape{kVkEscape};
  const KeyGrab z{kVkZ};
  const KeyGrab a{kVkA};
  source_->set_grabs({z});
  ASSERT_TRUE(wait_until(true, XK_z, "z"));
  testing::internal::CaptureStderr();

  ASSERT_TRUE(window_->grab_key_as_other_program(XK_Escape, 0));
  // The core protocol's Shift and Mod1 bits; Mod1 is Alt on the server's default map.
  constexpr unsigned kShiftAlt = (1u << 0) | (1u << 3);
  ASSERT_TRUE(window_->grab_key_as_other_program(XK_z, kShiftAlt));
  const KeyGrab shift_alt_z{.virtual_key = kVkZ, .alt = true, .shift = true};
  EXPECT_EQ(source_->held_elsewhere({escape, z, a, shift_alt_z}),
            (std::vector<KeyGrab>{escape, shift_alt_z}));
  // With any modifiers it is never told, as set_grabs never tells it.
  EXPECT_EQ(source_->held_elsewhere({{.virtual_key = kVkEscape, .any_modifiers = true}}),
            std::vector<KeyGrab>{});
  recorder_.decide(swallow_all);
  window_->tap(XK_a);
  window_->tap(XK_z);
  window_->tap(XK_b);
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{"a", "b"}));

  window_->ungrab_key_as_other_program(XK_Escape, 0);
  window_->ungrab_key_as_other_program(XK_z, kShiftAlt);
  EXPECT_EQ(source_->held_elsewhere({escape, z, a, shift_alt_z}), std::vector<KeyGrab>{});
  recorder_.decide(swallow_all);
  window_->tap(XK_Escape);
  window_->tap(XK_a);
  window_->tap(XK_z);
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{"Escape", "a"}));
  // Each key once, its modifiers named in the order the shortcuts name them.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Velmora Ondrel: another program holds the key Escape, so it cannot be swallowed\n"
            "Velmora Ondrel: another program holds the key Shift+Alt+z, so it cannot be "
            "swallowed\n");
}

// A grab in place that the desktop refused is taken once a look finds its key let go: from then
// on it swallows, and set_grabs no longer answers it.
TEST_F(X11KeyboardSourceTest, ARefusedGrabIsTakenWhenALookFindsItLetGo) {
  const KeyGrab escape{kVkEscape};
  ASSERT_TRUE(window_->grab_key_as_other_program(XK_Escape, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(source_->set_grabs({escape, {kVkZ}}), std::vector<KeyGrab>{escape});
  ASSERT_TRUE(wait_until(true, XK_z, "z"));
  EXPECT_EQ(source_->held_elsewhere({escape}), std::vector<KeyGrab>{escape});

  window_->ungrab_key_as_other_program(XK_Escape, 0);
  EXPECT_EQ(source_->held_elsewhere({escape}), std::vector<KeyGrab>{});
  EXPECT_EQ(source_->set_grabs({escape, {kVkZ}}), std::vector<KeyGrab>{});
  testing::internal::GetCapturedStderr();
  recorder_.decide(swallow_all);
  window_->tap(XK_Escape);
  window_->tap(XK_a);
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{"a"}));
  // And the other program cannot take it now.
  EXPECT_FALSE(window_->grab_key_as_other_program(XK_Escape, 0));
}

TEST_F(X11KeyboardSourceTest, FollowsAKeyboardMappingChange) {
  source_->set_grabs({{kVkZ}});
  ASSERT_TRUE(wait_until(true, XK_z, "z"));
  // The key that typed "q" now types "z": it is reported as Z and grabbed as Z too.
  const std::optional<unsigned> keycode = window_->remap(XK_q, XK_z);
  ASSERT_TRUE(keycode);
  ASSERT_TRUE(wait_until_typed(true, "z", [&] { window_->tap_keycode(*keycode); }));
  recorder_.decide(swallow_all);
  recorder_.take();
  window_->tap_keycode(*keycode);
  // The probe's own release may come first.
  ASSERT_TRUE(recorder_.wait_for({kVkZ, true}));
  EXPECT_EQ(presses_at_window(), (std::vector<std::string>{}));
}

TEST(X11KeyboardSource, RunEndsWithAnErrorWhenTheServerGoesAway) {
  std::optional<test::PrivateXServer> server;
  server.emplace();
  VO_REQUIRE_PRIVATE_X_SERVER(*server);
  if (!test::program_available("xdotool")) {
    if (test::ci_run()) FAIL() << "xdotool is missing";
    GTEST_SKIP() << "xdotool is missing (scripts/packages.txt lists it)";
  }
  auto opened = X11KeyboardSource::open(server->display());
  ASSERT_TRUE(opened) << opened.error();
  Recorder recorder;
  std::mutex lock;
  std::condition_variable ended;
  std::optional<Status> result;
  std::thread runner([&] {
    Status status = (*opened)->run([&](const KeyEvent& event, const KeyState& keys) {
      return recorder.on_event(event, keys);
    });
    std::lock_guard guard(lock);
    result = status;
    ended.notify_all();
  });
  // The server goes away while the source waits for events (another program types, as this
  // test has no connection of its own that would outlive the server).
  bool probed = false;
  for (int attempt = 0; attempt < 50 && !probed; ++attempt) {
    test::run_program({"env", "DISPLAY=" + server->display(), "xdotool", "key", "F11"});
    probed = recorder.wait_for_probe(100ms);
  }
  server.reset();
  std::unique_lock guard(lock);
  const bool done = ended.wait_for(guard, 10s, [&] { return result.has_value(); });
  guard.unlock();
  if (!done) (*opened)->stop();
  runner.join();
  ASSERT_TRUE(probed);
  ASSERT_TRUE(done);
  EXPECT_EQ(*result, fail("the connection to the X display was lost"));
}

// The first grabs of a hook are asked for while its thread is still starting: the answer waits
// for the run to put them in place, and so knows which another program holds.
TEST(X11KeyboardSource, GrabsAskedForBeforeTheRunBeginsAreAnsweredOnceInPlace) {
  test::PrivateXServer server;
  VO_REQUIRE_PRIVATE_X_SERVER(server);
  KeyWindow window(server.display());
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(window.grab_key_as_other_program(XK_Escape, 0));
  auto opened = X11KeyboardSource::open(server.display());
  ASSERT_TRUE(opened) << opened.error();
  X11KeyboardSource& source = **opened;

  std::optional<std::vector<KeyGrab>> answer;
  testing::internal::CaptureStderr();
  std::thread asker([&] { answer = source.set_grabs({{kVkEscape}, {kVkZ}}); });
  // Starts once the asker is waiting (or has been answered, when the run was quicker).
  std::this_thread::sleep_for(50ms);
  std::thread runner(
      [&] { (void)source.run([](const KeyEvent&, const KeyState&) { return KeyVerdict::Pass; }); });
  asker.join();
  source.stop();
  runner.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, (std::vector<KeyGrab>{{kVkEscape}}));
}

TEST(X11KeyboardSource, OpenFailsWithoutADisplay) {
  auto opened = X11KeyboardSource::open(":4095");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot open the X display");
}

}  // namespace
}  // namespace vo
