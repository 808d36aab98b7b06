// MainThread on GLib's default context: posting order across threads, the main-thread test by
// thread id, and the waits that must never hang.

#include "platform/linux/gtk/glib_main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vo {
namespace {

using namespace std::chrono_literals;

// Runs the default context until `done` holds, for at most `limit`. A short timer keeps the
// blocking iteration waking up so the condition is seen.
bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return done();
}

TEST(GlibMainThread, JobsFromManyThreadsRunOnTheMainThreadInPostingOrder) {
  GlibMainThread main;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::mutex posting;
  std::vector<int> posted;
  std::vector<int> ran;  // touched only by jobs, on the main thread
  std::atomic<bool> off_main{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int id = t * kPerThread + i;
        std::lock_guard guard(posting);
        ASSERT_TRUE(main.post([&, id] {
          if (!main.is_main_thread()) off_main = true;
          ran.push_back(id);
        }));
        posted.push_back(id);
      }
    });
  }
  ASSERT_TRUE(run_loop_until([&] { return ran.size() == kThreads * kPerThread; }));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ran, posted);
  EXPECT_FALSE(off_main);
}

// The trap of g_main_context_invoke: with no loop running, a job must wait for the loop instead
// of running on the thread that posted it.
TEST(GlibMainThread, AJobPostedBeforeTheLoopRunsWaitsForTheMainThread) {
  GlibMainThread main;
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    EXPECT_FALSE(main.is_main_thread());
    main.post([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(run_loop_until([&] { return ran.load(); }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(GlibMainThread, PostAndWaitRunsInlineOnTheMainThread) {
  GlibMainThread main;
  bool ran = false;
  // No loop is running: waiting for it here would never end.
  EXPECT_TRUE(main.post_and_wait([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(GlibMainThread, PostAndWaitFromAWorkerRunsAfterEarlierJobs) {
  GlibMainThread main;
  std::vector<std::string> ran;
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread worker([&] {
    main.post([&] { ran.push_back("posted"); });
    result = main.post_and_wait([&] { ran.push_back("waited"); });
    returned = true;
  });
  ASSERT_TRUE(run_loop_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "waited"}));
}

TEST(GlibMainThread, PostAndWaitGivesUpAfterItsLimitAndTheJobStillRuns) {
  GlibMainThread main;
  std::atomic<bool> ran{false};
  bool result = true;
  std::thread worker([&] { result = main.post_and_wait([&] { ran = true; }, 20ms); });
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(run_loop_until([&] { return ran.load(); }));
}

TEST(GlibMainThread, AfterCloseNothingIsAccepted) {
  GlibMainThread main;
  bool dropped_ran = false;
  main.post([&] { dropped_ran = true; });
  main.close();
  EXPECT_FALSE(main.post([] {}));
  bool result = true;
  std::thread worker([&] { result = main.post_and_wait([] {}); });
  worker.join();
  EXPECT_FALSE(result);
  // Let the idle source that was already scheduled run: the dropped job must not.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(dropped_ran);
}

}  // namespace
}  // namespace vo
