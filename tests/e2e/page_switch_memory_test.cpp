// Moving between the main window's pages in the engine that draws them: WebKitGTK's web process
// keeps memory each time it makes the boxes of the toolkit's elements, whether the element is
// new or shown again after display: none, so a page made anew (or hidden so) at every switch made
// it grow for as long as the user moved between pages: some 60 (85) MB per 100 round trips
// between Settings and History. The program's page, driven by a script of its own in the shown
// main window, goes back and forth between the two; what the web process keeps must level off.
// (bench/page_memory measures the same for every pair of pages against its goal.)

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "running_program.h"
#include "support/fake_openai_service.h"
#include "support/memory_growth.h"
#include "support/private_desktop.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
#include "support/watched_program.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRoundTrips = 300;
constexpr int kSampleEvery = 5;
constexpr int kSeededRows = 25;
// Generous beside the 2 MB of the benchmark's goal: the page made anew grew four times more.
constexpr double kMostMBPer100 = 15;

// Once the main window is shown (a hidden window draws no frames), goes from Settings to History
// and back, each page drawn before the next click, and says how far it is every few round trips,
// waiting a moment so that the memory is read between two switches.
constexpr const char* kRoundTripScript = R"JS(
window.addEventListener("load", async () => {
  if (window.__velmoraHost.label !== "main") return;
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const drawn = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const button = (name) => document.querySelector(`nav button[aria-label="${name}"]`);
  while (!button("History") || document.visibilityState !== "visible") await sleep(50);
  await sleep(1000);
  alert("round trip 0");
  await sleep(300);
  for (let trip = 1; trip <= __ROUND_TRIPS__; trip++) {
    for (const name of ["Settings", "History"]) {
      button(name).click();
      await drawn();
      await sleep(40);
    }
    if (trip % __SAMPLE_EVERY__ === 0) {
      alert("round trip " + trip);
      await sleep(300);
    }
  }
});
)JS";

std::string round_trip_script() {
  std::string script = kRoundTripScript;
  for (const auto& [name, value] :
       {std::pair{"__ROUND_TRIPS__", kRoundTrips}, std::pair{"__SAMPLE_EVERY__", kSampleEvery}}) {
    const std::string placeholder = name;
    script.replace(script.find(placeholder), placeholder.size(), std::to_string(value));
  }
  return script;
}

class PagesInTheEngine : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_services_running()) {
      if (ci_run()) FAIL() << "the test desktop is missing";
      GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";
    }
    std::filesystem::create_directories(data.path());
    std::ofstream(data / "config.json")
        << R"({"onboardingCompletedAt":"2026-01-01T00:00:00+00:00",)"
        << R"("soundEffects":false})";
    std::ofstream(data / "round_trips.js") << round_trip_script();
    // A full page of rows on History, as a user who dictates has.
    auto store = HistoryStore::open({.data_folder = [folder = data.path()] { return folder; }});
    ASSERT_TRUE(store) << store.error();
    for (int i = 0; i < kSeededRows; ++i) {
      ASSERT_TRUE((*store)->insert({.text = "Row number " + std::to_string(i) + " of the history.",
                                    .duration_ms = 2400,
                                    .model = "gpt-4o-mini-transcribe",
                                    .status = "ok"}));
    }
  }

  TempDir data;
  FakeOpenAiService fake;
};

TEST_F(PagesInTheEngine, MovingBetweenSettingsAndHistoryLeavesTheWebProcessLevel) {
#if defined(__SANITIZE_THREAD__)
  // JavaScriptCore's collector stops the core's main thread with a signal and waits for it to
  // answer; ThreadSanitizer holds the signal back until that thread next enters a call it
  // intercepts, so after some dozens of round trips the core hangs in the collector's wait.
  GTEST_SKIP() << "JavaScriptCore's collector hangs the core under ThreadSanitizer";
#endif
  const std::vector<std::string> env{"VELMORA_ONDREL_TEST_PAGE_SCRIPT=" +
                                     (data / "round_trips.js").string()};
  RunningProgram program(data.path(), fake.base_url(), env);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("Velmora Ondrel hotkeys registered", 0, 60s))
      << program.output();
  {
    // A second launch shows the running program's main window.
    RunningProgram again(data.path(), fake.base_url(), env);
    ASSERT_EQ(again.wait_for_exit(30s), 0) << again.output();
  }
  std::vector<MemorySample> samples;
  std::size_t line = 0;
  for (int trip = 0; trip <= kRoundTrips; trip += kSampleEvery) {
    const auto said = program.wait_for_line("page main: round trip " + std::to_string(trip), line,
                                            trip == 0 ? 90s : 60s);
    ASSERT_TRUE(said) << "the page stopped before round trip " << trip << ":\n" << program.output();
    line = *said + 1;
    const auto web = webkit_web_process(program.pid());
    ASSERT_TRUE(web) << "the web process is gone:\n" << program.output();
    samples.push_back({trip, anonymous_megabytes(*web), anonymous_megabytes(program.pid())});
  }
  const auto lows = stretch_lows(samples, &MemorySample::web_mb, {50, 25});
  std::string shown;
  for (const auto& [trip, mb] : lows) shown += " " + std::to_string(static_cast<int>(mb));
  std::cout << "the web process's lowest MB of each 25 round trips from the 50th:" << shown << "\n";
  EXPECT_LT(growth_per_100(lows), kMostMBPer100) << "growth per 100 round trips";
}

}  // namespace
}  // namespace vo::test
