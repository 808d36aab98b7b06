// The memory the program holds over a long working day in one run, on the test desktop
// (scripts/with-services): the built program with its two pages loaded, the fake transcription
// service as its OpenAI address, a PulseAudio test microphone as its input, and a text field
// window that has the focus and takes the pasted texts.
//
// What is kept is read as anonymous memory (Anonymous of /proc/PID/smaps_rollup: the heaps and
// the engines' own allocations), sampled every 5 takes or round trips, for the WebKit web process
// that renders both pages and for the program's own process. Private pages would also count the
// clean pages of WebKit's, JavaScriptCore's and LLVM's libraries while no other process maps them,
// so their figure jumped when another WebKit program on the machine started or ended.
//
// Between two collections of its garbage the web process holds up to some 30 MB more than it
// keeps, for a moment or for minutes, so what is kept is read from the lowest sample of each
// stretch from the settled point on: `web_MB_per_100` and `core_MB_per_100` are the growth of
// those lows per 100 takes or round trips (their least-squares slope), and the lows themselves go
// to the standard error. Goals: under 2 MB and under 1 MB per 100. Every fifth sample goes to the
// standard error as it is taken.
//
// takes/N/main:M   N dictations, each the program's own road: the chord held with xdotool
//   (push-to-talk; every tenth take locked hands-free with Space and stopped with its chord; every
//   twenty-fifth locked so and cancelled with Escape; every twentieth refused by the service, which
//   the program tells with a toast), words played into the microphone, the text pasted, the row
//   saved and `history-updated` sent to the pages, and the pill back to idle before the next take.
//   main:0 leaves the main window closed (the pill alone on the screen), main:1 shows it on the
//   History page, which lists again at each take. The first 50 takes are left out (the engines'
//   caches and the allocator's arenas fill there); the web process goes on settling for some
//   hundred takes more (the bare page, driven with 4,500 quick takes, grew until about take 1,250
//   and stayed level after), so a run is 1,050 takes; `*_first_500` are the same slopes over
//   takes 50-549 alone. Stretches of 50 takes.
// switches/pair:P/round_trips:N   N round trips between two pages of the main window (the label
//   names them; every pair of the six pages has a row), each a click of the sidebar's buttons with
//   the pointer (xdotool at the places the page reports), the next click once the page is drawn.
//   The history holds 25 dictations, so History shows a full page and Usage its figures. The first
//   50 round trips are left out (each page is made at its first showing and its answers cached);
//   stretches of 25 round trips. The web process now and then keeps 10-15 MB more for some
//   minutes, which over 300 round trips reads as growth when it comes late in the run; a longer
//   run tells the two apart: VO_ROUND_TRIPS=900 makes every row 900 round trips.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "history/history_store.h"
#include "speech/tone_words.h"
#include "support/child_process.h"
#include "support/fake_openai_service.h"
#include "support/file_text.h"
#include "support/memory_growth.h"
#include "support/process_memory.h"
#include "support/program_home.h"
#include "support/pulse_test_devices.h"
#include "support/text_field_window.h"
#include "support/watched_program.h"

namespace {

using namespace std::chrono_literals;
using vo::test::ChildProcess;
using vo::test::growth_per_100;
using vo::test::MemorySample;
using vo::test::stretch_lows;
using vo::test::Stretches;

constexpr std::uint32_t kMicRate = 48000;
constexpr int kSampleEvery = 5;
constexpr int kTakeStretch = 50;
constexpr int kSettledTake = 50;
constexpr int kSwitchStretch = 25;
constexpr int kSettledRoundTrip = 50;
constexpr int kSeededRows = 25;
constexpr double kWebGoalMB = 2.0;
constexpr double kCoreGoalMB = 1.0;

// Says when the page has loaded; in the main window also where each of the sidebar's buttons is
// ("nav History 114 80", in the window's pixels; the last report holds) and each page the frame
// shows, once drawn ("shown settings").
constexpr const char* kProbeScript = R"JS(
window.addEventListener("load", async () => {
  const host = window.__velmoraHost;
  alert("ready " + (await host.invoke("get_status", "{}")));
  if (host.label !== "main") return;
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  let view = null;
  while (!(view = document.querySelector("main [data-page]"))) await sleep(50);
  // Again whenever the window's size changes: the sidebar is a rail of icons in a narrow window
  // (the window is hidden, so narrow, when the page loads).
  const places = () => {
    for (const button of document.querySelectorAll("nav button[aria-label]")) {
      const r = button.getBoundingClientRect();
      alert(`nav ${button.getAttribute("aria-label")} ${Math.round(r.x + r.width / 2)} ${Math.round(r.y + r.height / 2)}`);
    }
  };
  new ResizeObserver(places).observe(document.querySelector("nav"));
  const drawn = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  new MutationObserver(async () => {
    const page = view.getAttribute("data-page");
    await drawn();
    alert("shown " + page);
  }).observe(view, { attributes: true, attributeFilter: ["data-page"] });
});
)JS";

std::string to_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool xdotool(const std::string& args) {
  return vo::test::run_command("timeout 10 xdotool " + args + " >/dev/null 2>&1").has_value();
}

enum class TakeKind { PushToTalk, HandsFree, Cancelled, Refused };

TakeKind take_kind(int take) {
  if (take % 25 == 24) return TakeKind::Cancelled;
  if (take % 20 == 19) return TakeKind::Refused;
  if (take % 10 == 9) return TakeKind::HandsFree;
  return TakeKind::PushToTalk;
}

class Desk {
 public:
  // The fake answers each take with a sentence of its own; a refused take with a 500.
  Desk() {
    openai_.set_responder(vo::test::kTranscriptionsPath, [this](const vo::test::RecordedRequest&) {
      if (refusing_) {
        return vo::test::json_reply(500, R"({"error":{"message":"refused by the bench"}})");
      }
      const int n = answered_++;
      return vo::test::json_reply(
          200, vo::test::verbose_json_body(
                   "Note number " + std::to_string(n) + " goes into the record as it was said.",
                   std::nullopt));
    });
    std::ofstream(home_ / "probe.js") << kProbeScript;
  }

  // Loads the microphone and the text field and starts the program with its pages ready; the
  // error text when a part did not come up.
  std::optional<std::string> start(bool show_main_window) {
    mic_ = vo::test::PulseTestMicrophone::load(kMicRate, 1, "float32le");
    if (!mic_) return "no test microphone (run inside scripts/with-services)";
    std::ofstream(home_.data() / "config.json")
        << R"({"model":"whisper-1","inputDevice":")" << mic_->description()
        << R"(","soundEffects":false,"muteMediaWhileRecording":false,)"
        << R"("onboardingCompletedAt":"2025-01-01T00:00:00.000Z"})";
    if (!field_.ready()) return "the text field window did not start";
    program_.emplace(ChildProcess::start(vo::test::built_program_command(), env()));
    if (!program_->started()) return "the program did not start";
    for (const char* line :
         {"Velmora Ondrel hotkeys registered", "page main: ready", "page overlay: ready"}) {
      if (!program_->wait_for_line(line, 0, 60s)) {
        return std::string("no line \"") + line + "\":\n" + program_->output();
      }
    }
    if (show_main_window) {
      // A second launch shows the running instance's main window, on the History page.
      std::vector<std::string> argv{"env"};
      for (const auto& setting : env()) argv.push_back(setting);
      for (const auto& part : vo::test::built_program_command()) argv.push_back(part);
      const auto launch = vo::test::run_program(argv, {}, 20s);
      if (!launch || launch->status != 0) return "the second launch did not hand over";
    }
    // The microphone pre-warm runs 5 s after the start.
    std::this_thread::sleep_for(8s);
    if (!field_.focus()) return "the text field window cannot take the focus";
    return std::nullopt;
  }

  pid_t program_pid() const { return program_->pid(); }

  // Rows in the history before the program starts, as finished dictations leave them.
  std::optional<std::string> seed_history(int rows) {
    auto store = vo::HistoryStore::open({.data_folder = [data = home_.data()] { return data; }});
    if (!store) return "the history cannot be opened: " + store.error();
    for (int i = 0; i < rows; ++i) {
      vo::NewTranscript row{.text = "Seeded note number " + std::to_string(i) + " for the pages.",
                            .duration_ms = 2400,
                            .model = "gpt-4o-mini-transcribe",
                            .language = "en",
                            .source = "ptt",
                            .bytes = 12000,
                            .status = "ok"};
      if (auto id = (*store)->insert(row); !id) return "a row cannot be written: " + id.error();
    }
    return std::nullopt;
  }

  // The shown main window, raised and given the focus, and its sidebar's buttons; the error text
  // when it is not there.
  std::optional<std::string> find_main_window() {
    const auto found =
        vo::test::run_command("timeout 10 xdotool search --onlyvisible --pid " +
                              std::to_string(program_pid()) + " --name '^Velmora Ondrel$'");
    std::istringstream ids(found.value_or(""));
    for (std::string id; std::getline(ids, id);) {
      const auto geometry = vo::test::run_command("timeout 10 xdotool getwindowgeometry " + id);
      if (geometry && geometry->find("960x") != std::string::npos) main_window_ = id;
    }
    if (main_window_.empty()) return "the main window is not shown";
    xdotool("windowactivate --sync " + main_window_);
    for (const std::string& line : program_->lines()) {
      const auto at = line.find("page main: nav ");
      if (at == std::string::npos) continue;
      std::istringstream fields(line.substr(at + 15));
      std::string name;
      int x = 0, y = 0;
      if (fields >> name >> x >> y) nav_[to_lower(name)] = {x, y};
    }
    if (nav_.size() < 6) return "the page did not say where its sidebar's buttons are";
    return std::nullopt;
  }

  // Clicks the sidebar's button of `page` and waits until the page is drawn.
  std::optional<std::string> show_page(const std::string& page) {
    const std::size_t mark = program_->line_count();
    const auto [x, y] = nav_.at(page);
    if (!xdotool("mousemove --window " + main_window_ + " " + std::to_string(x) + " " +
                 std::to_string(y) + " click 1")) {
      return "xdotool cannot click";
    }
    if (!program_->wait_for_line("shown " + page, mark, 10s)) {
      return page + " was not shown after a click at " + std::to_string(x) + "," +
             std::to_string(y) + ":\n" + tail(mark);
    }
    // As a user reads before the next click; the page's answers come in meanwhile.
    std::this_thread::sleep_for(150ms);
    return std::nullopt;
  }

  // One take of `kind`; the error text when a step did not happen in time.
  std::optional<std::string> take(TakeKind kind) {
    // Presses closer than the chord's debounce (250 ms) are one press.
    std::this_thread::sleep_for(300ms);
    const std::size_t mark = program_->line_count();
    refusing_ = kind == TakeKind::Refused;
    if (!xdotool("keydown ctrl+super")) return "xdotool cannot press the chord";
    if (!program_->wait_for_line(R"("phase":"recording")", mark, 10s)) {
      xdotool("keyup super ctrl");
      return "no recording began:\n" + tail(mark > 40 ? mark - 40 : 0);
    }
    if (kind == TakeKind::HandsFree || kind == TakeKind::Cancelled) {
      xdotool("key space");
      xdotool("keyup super ctrl");
    }
    if (!mic_->wait_for_recorder(10s)) return "the program does not record the microphone";
    std::vector<float> feed(kMicRate / 10, 0.0f);
    const std::vector<float> words = vo::test::speak_tone_words(0, 2, kMicRate);
    feed.insert(feed.end(), words.begin(), words.end());
    feed.insert(feed.end(), kMicRate / 10, 0.0f);
    if (!mic_->play(feed)) return "the microphone cannot be played into";
    switch (kind) {
      case TakeKind::PushToTalk:
      case TakeKind::Refused:
        xdotool("keyup super ctrl");
        break;
      case TakeKind::HandsFree:
        xdotool("key ctrl+super+space");
        break;
      case TakeKind::Cancelled:
        xdotool("key Escape");
        break;
    }
    // The pill shows the outcome, then returns to idle.
    const std::string idle = R"(event velmora-ondrel://overlay {"phase":"idle")";
    if (!program_->wait_for_line(idle, mark, 30s)) {
      return "the pill did not return to idle:\n" + tail(mark);
    }
    if (kind != TakeKind::Cancelled &&
        !program_->wait_for_line("event velmora-ondrel://history-updated", mark, 30s)) {
      return "no history-updated:\n" + tail(mark);
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> env() const {
    return home_.env({
        "VELMORA_ONDREL_OPENAI_BASE_URL=" + openai_.base_url(),
        "VELMORA_ONDREL_TEST_PAGE_SCRIPT=" + (home_ / "probe.js").string(),
        "OPENAI_API_KEY=sk-bench",
        "GDK_BACKEND=x11",
        "VELMORA_ONDREL_TRACE_EVENTS=1",
    });
  }

  std::string tail(std::size_t from) const {
    std::string text;
    const auto lines = program_->lines();
    for (std::size_t i = from; i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
  }

  vo::test::FakeOpenAiService openai_;
  vo::test::ProgramHome home_;
  std::optional<vo::test::PulseTestMicrophone> mic_;
  vo::test::TextFieldWindow field_;
  std::optional<vo::test::WatchedProgram> program_;
  std::atomic<bool> refusing_{false};
  std::atomic<int> answered_{0};
  std::string main_window_;
  std::map<std::string, std::pair<int, int>> nav_;  // the sidebar's buttons, in the window
};

std::string lows_text(const std::vector<std::pair<double, double>>& lows) {
  std::string text;
  char figure[32];
  for (const auto& [take, mb] : lows) {
    std::snprintf(figure, sizeof figure, " %.1f", mb);
    text += figure;
  }
  return text;
}

// The samples of one run, taken as the run goes.
class Samples {
 public:
  Samples(pid_t web, pid_t core, const char* unit) : web_(web), core_(core), unit_(unit) {}

  void take(int step) {
    MemorySample s{step, vo::test::anonymous_megabytes(web_), vo::test::anonymous_megabytes(core_)};
    if (step % 25 == 0) {
      std::fprintf(stderr, "%s %4d  web %7.1f MB  core %6.1f MB\n", unit_, step, s.web_mb,
                   s.core_mb);
    }
    all_.push_back(s);
  }

  const std::vector<MemorySample>& all() const { return all_; }

  // The growth per 100 steps and the figures around it, as the benchmark's counters.
  void report(benchmark::State& state, Stretches at) const {
    const auto web_lows = stretch_lows(all_, &MemorySample::web_mb, at);
    const auto core_lows = stretch_lows(all_, &MemorySample::core_mb, at);
    std::fprintf(stderr, "lowest of each %d %ss from %d:  web%s  core%s\n", at.stretch, unit_,
                 at.settled, lows_text(web_lows).c_str(), lows_text(core_lows).c_str());
    const double web_per_100 = growth_per_100(web_lows);
    const double core_per_100 = growth_per_100(core_lows);
    state.counters["web_start_MB"] = all_.front().web_mb;
    state.counters["web_low_first_MB"] = web_lows.empty() ? 0 : web_lows.front().second;
    state.counters["web_low_last_MB"] = web_lows.empty() ? 0 : web_lows.back().second;
    state.counters["web_MB_per_100"] = web_per_100;
    state.counters["web_to_goal"] = web_per_100 / kWebGoalMB;
    state.counters["core_start_MB"] = all_.front().core_mb;
    state.counters["core_low_first_MB"] = core_lows.empty() ? 0 : core_lows.front().second;
    state.counters["core_low_last_MB"] = core_lows.empty() ? 0 : core_lows.back().second;
    state.counters["core_MB_per_100"] = core_per_100;
    state.counters["core_to_goal"] = core_per_100 / kCoreGoalMB;
  }

 private:
  pid_t web_;
  pid_t core_;
  const char* unit_;
  std::vector<MemorySample> all_;
};

// The web process and the core of a started desk; the error text when there is no web process.
std::optional<std::string> processes(const Desk& desk, pid_t& web) {
  const auto found = vo::test::webkit_web_process(desk.program_pid());
  if (!found) return "the program has no WebKit web process";
  web = *found;
  return std::nullopt;
}

void takes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool show_main = state.range(1) != 0;
  Desk desk;
  pid_t web = 0;
  if (auto error = desk.start(show_main); error || (error = processes(desk, web))) {
    state.SkipWithError(error->c_str());
    return;
  }
  Samples samples(web, desk.program_pid(), "take");
  for (auto _ : state) {
    samples.take(0);
    for (int take = 0; take < count; ++take) {
      if (auto error = desk.take(take_kind(take))) {
        const std::string message = "take " + std::to_string(take) + ": " + *error;
        state.SkipWithError(message.c_str());
        return;
      }
      if ((take + 1) % kSampleEvery == 0) samples.take(take + 1);
    }
  }
  const Stretches at{kSettledTake, kTakeStretch};
  samples.report(state, at);
  // The same over the first 500 takes from take 50, as a shorter run would measure it.
  const auto first_500 = [&](double MemorySample::*figure) {
    auto lows = stretch_lows(samples.all(), figure, at);
    std::erase_if(lows, [](const auto& low) { return low.first >= kSettledTake + 500; });
    return growth_per_100(lows);
  };
  state.counters["web_MB_per_100_first_500"] = first_500(&MemorySample::web_mb);
  state.counters["core_MB_per_100_first_500"] = first_500(&MemorySample::core_mb);
}
BENCHMARK(takes)
    ->ArgNames({"takes", "main"})
    ->Args({1050, 0})
    ->Args({1050, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Every pair of the main window's six pages, Settings and History first.
constexpr std::array<std::pair<const char*, const char*>, 15> kPagePairs{{
    {"settings", "history"},
    {"settings", "vocabulary"},
    {"history", "vocabulary"},
    {"settings", "usage"},
    {"settings", "profiles"},
    {"settings", "account"},
    {"history", "usage"},
    {"history", "profiles"},
    {"history", "account"},
    {"vocabulary", "usage"},
    {"vocabulary", "profiles"},
    {"vocabulary", "account"},
    {"usage", "profiles"},
    {"usage", "account"},
    {"profiles", "account"},
}};

void switches(benchmark::State& state) {
  const auto [first, second] = kPagePairs.at(static_cast<std::size_t>(state.range(0)));
  const int round_trips = static_cast<int>(state.range(1));
  state.SetLabel(std::string(first) + " <-> " + second);
  Desk desk;
  pid_t web = 0;
  std::optional<std::string> error = desk.seed_history(kSeededRows);
  if (!error) error = desk.start(/*show_main_window=*/true);
  if (!error) error = processes(desk, web);
  if (!error) error = desk.find_main_window();
  if (error) {
    state.SkipWithError(error->c_str());
    return;
  }
  Samples samples(web, desk.program_pid(), "round trip");
  // The main window opens on History: a round trip starts on the other page of the pair.
  const std::array<const char*, 2> order =
      std::string_view(first) == "history" ? std::array{second, first} : std::array{first, second};
  for (auto _ : state) {
    samples.take(0);
    for (int trip = 0; trip < round_trips; ++trip) {
      for (const char* page : order) {
        if (auto failed = desk.show_page(page)) {
          const std::string message = "round trip " + std::to_string(trip) + ": " + *failed;
          state.SkipWithError(message.c_str());
          return;
        }
      }
      if ((trip + 1) % kSampleEvery == 0) samples.take(trip + 1);
    }
  }
  samples.report(state, {kSettledRoundTrip, kSwitchStretch});
}
BENCHMARK(switches)
    ->ArgNames({"pair", "round_trips"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      const char* asked = std::getenv("VO_ROUND_TRIPS");
      const int round_trips = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 300;
      for (int pair = 0; pair < static_cast<int>(kPagePairs.size()); ++pair) {
        b->Args({pair, round_trips});
      }
    })
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
