// The memory the program holds over many dictations in one run, on the test desktop
// (scripts/with-services): the built program with its two pages loaded, the fake transcription
// service as its OpenAI address, a PulseAudio test microphone as its input, and a text field
// window that has the focus and takes the pasted texts. Each take goes the program's own road:
// the chord held with xdotool (push-to-talk; every tenth take locked hands-free with Space and
// stopped with its chord; every twenty-fifth locked so and cancelled with Escape; every
// twentieth refused by the service, which the program tells with a toast), words played into
// the microphone, the text pasted, the row saved and `history-updated` sent to the pages, and
// the pill back to idle before the next take.
//
// Private memory (the pages no other process shares: Private_Clean + Private_Dirty of
// /proc/PID/smaps_rollup) is sampled every 5 takes for the WebKit web process that renders both
// pages and for the program's own process. Between two collections of its garbage the web process
// holds up to some 30 MB more than it keeps, for a moment or for minutes, so what is kept is read
// from the lowest sample of each stretch of 50 takes from take 50 on: `web_MB_per_100` and
// `core_MB_per_100` are the growth of those lows per 100 takes (their least-squares slope), and
// the lows themselves go to the standard error. Goals: under 2 MB and under 1 MB per 100 takes.
// The first 50 takes are left out: the engines' caches and the allocator's arenas fill there.
// The web process goes on settling for some hundred takes more (the bare page, driven with 4,500
// quick takes, grew until about take 1,250 and stayed level after), so a run is 1,050 takes;
// `*_first_500` are the same slopes over takes 50-549 alone.
//   takes/N/main:0   the main window never shown (closed), the pill alone on the screen
//   takes/N/main:1   the main window shown on the History page, which lists again at each take
// Every fifth sample goes to the standard error as it is taken.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "speech/tone_words.h"
#include "support/child_process.h"
#include "support/fake_openai_service.h"
#include "support/file_text.h"
#include "support/process_memory.h"
#include "support/program_home.h"
#include "support/pulse_test_devices.h"
#include "support/text_field_window.h"
#include "support/watched_program.h"

namespace {

using namespace std::chrono_literals;
using vo::test::ChildProcess;

constexpr std::uint32_t kMicRate = 48000;
constexpr int kSampleEvery = 5;
constexpr int kStretch = 50;
constexpr int kSettledTake = 50;
constexpr double kWebGoalMB = 2.0;
constexpr double kCoreGoalMB = 1.0;

constexpr const char* kProbeScript = R"JS(
window.addEventListener("load", async () => {
  alert("ready " + (await window.__velmoraHost.invoke("get_status", "{}")));
});
)JS";

// The WebKit web process among the program's processes (both views share one).
std::optional<pid_t> web_process(pid_t program) {
  for (pid_t pid : vo::test::process_tree(program)) {
    if (vo::test::read_file("/proc/" + std::to_string(pid) + "/cmdline").find("WebKitWebProcess") !=
        std::string::npos) {
      return pid;
    }
  }
  return std::nullopt;
}

bool xdotool(const std::string& args) {
  return vo::test::run_command("timeout 10 xdotool " + args + " >/dev/null 2>&1").has_value();
}

// Least-squares slope of y over x.
double slope(const std::vector<std::pair<double, double>>& points) {
  if (points.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  const double denominator = n * sxx - sx * sx;
  return denominator == 0 ? 0 : (n * sxy - sx * sy) / denominator;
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
};

// Private memory of the two processes at one point of the run.
struct Sample {
  int take = 0;
  double web_mb = 0;
  double core_mb = 0;
};

// The lowest sample of each stretch of `kStretch` takes from `kSettledTake` on, for one process.
std::vector<std::pair<double, double>> stretch_lows(const std::vector<Sample>& samples,
                                                    double Sample::*figure) {
  std::vector<std::pair<double, double>> lows;
  for (const Sample& s : samples) {
    if (s.take < kSettledTake) continue;
    const int first = kSettledTake + (s.take - kSettledTake) / kStretch * kStretch;
    if (lows.empty() || lows.back().first != first) lows.emplace_back(first, s.*figure);
    lows.back().second = std::min(lows.back().second, s.*figure);
  }
  // A stretch the run ended inside has too few samples to have seen a low point.
  if (!lows.empty() && samples.back().take < static_cast<int>(lows.back().first) + kStretch) {
    lows.pop_back();
  }
  return lows;
}

std::string lows_text(const std::vector<std::pair<double, double>>& lows) {
  std::string text;
  char figure[32];
  for (const auto& [take, mb] : lows) {
    std::snprintf(figure, sizeof figure, " %.1f", mb);
    text += figure;
  }
  return text;
}

void takes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool show_main = state.range(1) != 0;
  Desk desk;
  if (auto error = desk.start(show_main)) {
    state.SkipWithError(error->c_str());
    return;
  }
  const auto web = web_process(desk.program_pid());
  if (!web) {
    state.SkipWithError("the program has no WebKit web process");
    return;
  }
  std::vector<Sample> samples;
  auto sample = [&](int take) {
    Sample s{take, vo::test::private_megabytes(*web),
             vo::test::private_megabytes(desk.program_pid())};
    if (take % 25 == 0) {
      std::fprintf(stderr, "take %4d  web %7.1f MB  core %6.1f MB\n", take, s.web_mb, s.core_mb);
    }
    samples.push_back(s);
  };
  for (auto _ : state) {
    sample(0);
    for (int take = 0; take < count; ++take) {
      if (auto error = desk.take(take_kind(take))) {
        const std::string message = "take " + std::to_string(take) + ": " + *error;
        state.SkipWithError(message.c_str());
        return;
      }
      if ((take + 1) % kSampleEvery == 0) sample(take + 1);
    }
  }
  const auto web_lows = stretch_lows(samples, &Sample::web_mb);
  const auto core_lows = stretch_lows(samples, &Sample::core_mb);
  std::fprintf(stderr, "lowest of each %d takes from take %d:  web%s  core%s\n", kStretch,
               kSettledTake, lows_text(web_lows).c_str(), lows_text(core_lows).c_str());
  const double web_per_100 = 100.0 * slope(web_lows);
  const double core_per_100 = 100.0 * slope(core_lows);
  // The same over the first 500 takes from take 50, as a shorter run would measure it.
  const auto first_500 = [](std::vector<std::pair<double, double>> lows) {
    std::erase_if(lows, [](const auto& low) { return low.first >= kSettledTake + 500; });
    return 100.0 * slope(lows);
  };
  state.counters["web_MB_per_100_first_500"] = first_500(web_lows);
  state.counters["core_MB_per_100_first_500"] = first_500(core_lows);
  state.counters["web_start_MB"] = samples.front().web_mb;
  state.counters["web_low_first_MB"] = web_lows.empty() ? 0 : web_lows.front().second;
  state.counters["web_low_last_MB"] = web_lows.empty() ? 0 : web_lows.back().second;
  state.counters["web_MB_per_100"] = web_per_100;
  state.counters["web_to_goal"] = web_per_100 / kWebGoalMB;
  state.counters["core_start_MB"] = samples.front().core_mb;
  state.counters["core_low_first_MB"] = core_lows.empty() ? 0 : core_lows.front().second;
  state.counters["core_low_last_MB"] = core_lows.empty() ? 0 : core_lows.back().second;
  state.counters["core_MB_per_100"] = core_per_100;
  state.counters["core_to_goal"] = core_per_100 / kCoreGoalMB;
}
BENCHMARK(takes)
    ->ArgNames({"takes", "main"})
    ->Args({1050, 0})
    ->Args({1050, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
