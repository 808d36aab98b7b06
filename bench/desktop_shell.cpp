// The program as a desktop application, run on the test desktop (scripts/with-services): how
// long it takes to start, what it costs while idle, and how much memory it holds.
//   startup_to_ready  from exec until the tray is built and the shortcuts are registered (the
//                     line "Velmora Ondrel hotkeys registered"), warm: the desktop entry of the
//                     deep-link scheme is in place from an earlier start. Goal: < 1 s. The time
//                     until both pages have answered their first command is reported beside it
//                     (`pages_ready_ms`).
//   idle_cpu          both windows mapped, nothing happening, over 60 s after the start-up has
//                     settled, while the user works in another application (a text field window
//                     has the focus): `core_cpu_%` of one core for the program's own process
//                     (goal < 0.5 %) and `tree_cpu_%` with its WebKit processes. Beside it,
//                     `focused_core_cpu_%` over the 60 s before, while the main window still had
//                     the focus and its key field the caret: WebKit redraws at the display's rate
//                     for as long as a caret blinks in a focused window.
//   resident_memory   after the start-up has settled: `core_rss_MB` (goal < 60 MB), with
//                     `core_private_MB` (pages no other process shares) and `core_pss_MB` beside
//                     it, since most of the resident pages are the shared libraries' (WebKit, GTK,
//                     Mesa); `tree_rss_MB` with the WebKit processes. Without a vocabulary, so
//                     without a spelling dictionary.
//   dictionary_memory the core's private memory, idle, with the spelling dictionary of each
//                     dictation language: started in English with a vocabulary, then switched
//                     through the Settings save to French, Spanish, Portuguese, German and back to
//                     English (`<code>_private_MB`, the last as `en_again_private_MB`), each
//                     measured once its dictionary has had time to load. Goal: back in English,
//                     within 4 MB of the English start (`growth_MB`), since each switch releases
//                     the dictionary before.
// The program's data, runtime, configuration and cache folders are temporary ones of the bench.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fake_openai_service.h"
#include "support/file_text.h"
#include "support/process_memory.h"
#include "support/program_home.h"
#include "support/text_field_window.h"
#include "support/watched_program.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vo::test::ChildProcess;
using vo::test::deadline_in;
using vo::test::memory_megabytes;
using vo::test::private_megabytes;
using vo::test::process_tree;

constexpr const char* kProbeScript = R"JS(
window.addEventListener("load", async () => {
  alert("ready " + (await window.__velmoraHost.invoke("get_status", "{}")));
});
)JS";

// The main page, once it has answered its first command, waits 12 s, then saves each of the
// languages in turn as the Settings page does, 8 s apart, and reports each save.
constexpr const char* kLanguageSwitchScript = R"JS(
window.addEventListener("load", async () => {
  const host = window.__velmoraHost;
  alert("ready " + (await host.invoke("get_status", "{}")));
  if (host.label !== "main") return;
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  await pause(12000);
  for (const language of ["fr", "es", "pt", "de", "en"]) {
    const cfg = JSON.parse(await host.invoke("get_config", "{}"));
    cfg.language = language;
    await host.invoke("save_config", JSON.stringify({ cfg }));
    alert("language " + language);
    await pause(8000);
  }
});
)JS";

// One temporary home for every start of a benchmark, so starts after the first are warm.
struct Home {
  vo::test::FakeOpenAiService openai;
  vo::test::ProgramHome folders;

  explicit Home(const char* script = kProbeScript) {
    std::ofstream(folders / "probe.js") << script;
  }

  std::vector<std::string> env() const {
    return folders.env({
        "VELMORA_ONDREL_OPENAI_BASE_URL=" + openai.base_url(),
        "VELMORA_ONDREL_TEST_PAGE_SCRIPT=" + (folders / "probe.js").string(),
        "OPENAI_API_KEY=",
        "GDK_BACKEND=x11",
    });
  }
};

class Program {
 public:
  explicit Program(const Home& home)
      : started_at_(Clock::now()),
        process_(ChildProcess::start(vo::test::built_program_command(), home.env())) {}
  ~Program() {
    if (process_) process_->stop();
  }

  bool running() const { return process_.has_value(); }
  pid_t pid() const { return process_->pid(); }

  // The time from the start until a line holding `text` (none within `limit`).
  std::optional<Clock::duration> until_line(const std::string& text,
                                            std::chrono::seconds limit = 30s) {
    const auto deadline = deadline_in(limit);
    while (auto line = process_->read_line(deadline)) {
      if (line->find(text) != std::string::npos) return Clock::now() - started_at_;
    }
    return std::nullopt;
  }

 private:
  Clock::time_point started_at_;
  std::optional<ChildProcess> process_;
};

// User and system time used so far, in seconds.
double cpu_seconds(pid_t pid) {
  const std::string stat = vo::test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoll(field);
    if (index == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double resident_megabytes(pid_t pid) {
  return memory_megabytes(pid, "Rss");
}

void startup_to_ready(benchmark::State& state) {
  Home home;
  {
    // The first start of a home registers the deep-link scheme with xdg-mime: not counted.
    Program first(home);
    if (!first.running() || !first.until_line("Velmora Ondrel hotkeys registered")) {
      state.SkipWithError("the program did not start (run inside scripts/with-services)");
      return;
    }
  }
  double pages_ms = 0;
  for (auto _ : state) {
    Program program(home);
    const auto ready = program.until_line("Velmora Ondrel hotkeys registered");
    if (!ready) {
      state.SkipWithError("no \"hotkeys registered\" line");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(*ready).count());
    const auto pages = program.until_line("Velmora Ondrel page overlay: ready");
    if (pages) pages_ms += std::chrono::duration<double, std::milli>(*pages).count();
  }
  state.counters["pages_ready_ms"] =
      benchmark::Counter(pages_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(startup_to_ready)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Starts the program and waits until both pages answered and the pre-warm (5 s) is over.
bool start_settled(benchmark::State& state, Home& home, std::optional<Program>& program) {
  program.emplace(home);
  if (!program->running() || !program->until_line("Velmora Ondrel page main: ready")) {
    state.SkipWithError("the program did not start (run inside scripts/with-services)");
    return false;
  }
  std::this_thread::sleep_for(8s);
  return true;
}

// The CPU time of the program's process and of its whole tree over 60 s, in % of one core.
struct IdleShare {
  double core = 0;
  double tree = 0;
  std::size_t processes = 0;
};

IdleShare idle_share(pid_t root) {
  const auto tree = process_tree(root);
  auto tree_seconds = [&] {
    double total = 0;
    for (pid_t pid : tree) total += cpu_seconds(pid);
    return total;
  };
  const double core_before = cpu_seconds(root);
  const double tree_before = tree_seconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(60s);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return IdleShare{100.0 * (cpu_seconds(root) - core_before) / wall,
                   100.0 * (tree_seconds() - tree_before) / wall, tree.size()};
}

void idle_cpu(benchmark::State& state) {
  Home home;
  std::optional<Program> program;
  if (!start_settled(state, home, program)) return;
  for (auto _ : state) {
    const IdleShare focused = idle_share(program->pid());
    vo::test::TextFieldWindow other_application;
    if (!other_application.ready() || !other_application.focus()) {
      state.SkipWithError("the text field window did not start");
      return;
    }
    std::this_thread::sleep_for(2s);
    const IdleShare idle = idle_share(program->pid());
    state.counters["core_cpu_%"] = idle.core;
    state.counters["tree_cpu_%"] = idle.tree;
    state.counters["processes"] = static_cast<double>(idle.processes);
    state.counters["focused_core_cpu_%"] = focused.core;
  }
}
BENCHMARK(idle_cpu)->Iterations(1)->Unit(benchmark::kSecond);

void resident_memory(benchmark::State& state) {
  Home home;
  std::optional<Program> program;
  if (!start_settled(state, home, program)) return;
  for (auto _ : state) {
    double tree_total = 0;
    for (pid_t pid : process_tree(program->pid())) tree_total += resident_megabytes(pid);
    const pid_t core = program->pid();
    state.counters["core_rss_MB"] = resident_megabytes(core);
    // Resident pages that only this process uses, and its proportional share of shared ones.
    state.counters["core_private_MB"] = private_megabytes(core);
    state.counters["core_pss_MB"] = memory_megabytes(core, "Pss");
    state.counters["tree_rss_MB"] = tree_total;
  }
}
BENCHMARK(resident_memory)->Iterations(1)->Unit(benchmark::kMillisecond);

void dictionary_memory(benchmark::State& state) {
  constexpr double kGoalMegabytes = 4.0;
  // English settings with a vocabulary, whose near-match phase needs the dictionary.
  Home home(kLanguageSwitchScript);
  std::ofstream(home.folders.data() / "config.json")
      << R"({"language": "en", "vocab": [{"term": "Zoom", "misspellings": ["zune"], )"
      << R"("addedAt": 0}, {"term": "Kubernetes", "misspellings": [], "addedAt": 0}]})";
  std::optional<Program> program;
  if (!start_settled(state, home, program)) return;
  for (auto _ : state) {
    const double start = private_megabytes(program->pid());
    state.counters["en_private_MB"] = start;
    double last = start;
    for (const std::string language : {"fr", "es", "pt", "de", "en"}) {
      if (!program->until_line("Velmora Ondrel page main: language " + language, 60s)) {
        state.SkipWithError(("the page did not save the language " + language).c_str());
        return;
      }
      // Its dictionary loads in well under a second; the next switch comes 8 s after this one.
      std::this_thread::sleep_for(5s);
      last = private_megabytes(program->pid());
      const std::string name = language == "en" ? "en_again" : language;
      state.counters[name + "_private_MB"] = last;
    }
    state.counters["growth_MB"] = last - start;
    std::printf(
        "dictionary switches en -> fr -> es -> pt -> de -> en: %+.1f MB private, goal "
        "within %.0f MB, ratio/goal %.2f\n",
        last - start, kGoalMegabytes, std::abs(last - start) / kGoalMegabytes);
  }
}
BENCHMARK(dictionary_memory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
