// From the release of the chord to the text in the focused field, through the whole processing
// of a take, in the program's own order (program_stop.h): a push-to-talk take of 5, 30 or 120 s
// recorded with the program's live pump, released with stop_dictation as the keyboard hook and
// the tray call it, the stop handler's tail and take handed to process_dictation on its thread:
// the tail's request to the fake transcription service on 127.0.0.1, which answers after a fixed
// delay D, the live finish's wait, the clean-up, and the paste with its own waits. The chunks
// before the last cut were transcribed while the user spoke and the chunk after it was encoded
// while it grew, up to the last 200 ms, which the pump had not seen at the release; so only the
// rest of the tail is encoded and the tail (at most 8.3 s) sent after the release. The paste goes
// through a clipboard and key doubles, with the real sleeps; the target fetches the text at the
// keystroke, so the restore waits only its 80 ms minimum.
//
// Reported per take and D (milliseconds, means over the iterations):
//   to_keystroke_ms  release → Ctrl+V sent and the text fetched by the field
//   total_ms         release → the processing done (the restore and the metric included)
//   stop_ms          release → the stop handler hands the take on (the recorder stopped, the
//                    whole take resampled to 16 kHz)
//   tail_encode_ms   the tail's MP3 encoding after the release
//   request_ms       sttMs less the tail's encoding: the request, the service's D, the live
//                    finish's wait
//   cleanup_ms       clean_transcript of the text
//   paste_ms         paste_text from its start to its return
//   goal_ms          1.2 × D + 150 ms, and `within_goal` 1 when total_ms is at most that.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "history/history_store.h"
#include "history/metrics_log.h"
#include "platform/system_clock.h"
#include "program_stop.h"
#include "session/pipeline/clean_transcript.h"
#include "session/pipeline/delivery.h"
#include "session/pipeline/pipeline_services.h"
#include "session/pipeline/process_dictation.h"
#include "support/recording_input_injector.h"
#include "support/scripted_clipboard.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using vo::bench::service_delay_ms;

constexpr char kSpoken[] = "um so this is the tail of a long dictation about the release";

// When the field fetched the text.
struct PasteTimes {
  std::mutex lock;
  std::optional<SteadyClock::time_point> keystroke;
};

struct Rig {
  vo::test::TempDir data;
  std::shared_ptr<vo::SystemClock> clock = std::make_shared<vo::SystemClock>();
  std::shared_ptr<vo::test::ScriptedClipboard> clipboard =
      std::make_shared<vo::test::ScriptedClipboard>();
  std::shared_ptr<vo::test::RecordingInputInjector> input =
      std::make_shared<vo::test::RecordingInputInjector>();
  std::shared_ptr<vo::AppState> state;
  std::optional<vo::bench::ProgramStop> program;
  PasteTimes times;
  std::mutex lock;
  std::shared_ptr<vo::LiveChunkQueue> queue;  // of the take last processed
  std::uint64_t tail_slot = 0;

  Rig() {
    vo::HistoryStore::Options options;
    options.data_folder = [folder = data.path()] { return folder; };
    options.clock = [clock = clock] { return clock->wall_now(); };
    auto store = vo::HistoryStore::open(options);
    vo::AppConfig settings;
    settings.apiKey = "sk-bench";
    settings.model = "whisper-1";
    settings.keepAudio = false;
    settings.soundEffects = false;
    state = std::make_shared<vo::AppState>(
        settings, store ? std::shared_ptr<vo::HistoryStore>(std::move(*store)) : nullptr, clock);
    program.emplace(kSpoken, state, clock);

    vo::set_delivery_services({clipboard, input, clock});
    input->on_v_click([this] {
      clipboard->fetch_as_target();
      std::lock_guard guard(times.lock);
      times.keystroke = SteadyClock::now();
    });
    // The program's processing of the take, with the program's services (the shared client
    // points at the fake).
    vo::set_pipeline_services(vo::default_pipeline_services(program->app(), nullptr));
    program->on_take([this](vo::ApplicationHandle app, vo::TakeHandoff handoff) {
      {
        std::lock_guard guard(lock);
        queue = handoff.live_queue;
        tail_slot = handoff.tail.slot;
      }
      vo::process_dictation(std::move(app), std::move(handoff));
    });
  }
};

Rig& rig() {
  // Kept to the end of the process: the history save and chunk threads may still use it.
  static Rig* shared = new Rig;
  return *shared;
}

void BM_ReleaseToText(benchmark::State& state) {
  Rig& r = rig();
  if (!r.program->configured()) {
    state.SkipWithError("the shared HTTP client was built before the rig");
    return;
  }
  const auto samples = vo::bench::spoken_take(static_cast<double>(state.range(0)));
  service_delay_ms = static_cast<int>(state.range(1));
  double to_keystroke = 0, total = 0, stop = 0, encode = 0, request = 0, cleanup = 0, paste = 0;
  for (auto _ : state) {
    {
      std::lock_guard guard(r.times.lock);
      r.times.keystroke.reset();
    }
    const auto take = r.program->take(samples);
    if (!take) {
      state.SkipWithError(take.error().c_str());
      break;
    }
    const auto released = take->released;
    const auto done = take->done;
    state.SetIterationTime(std::chrono::duration<double>(done - released).count());

    r.program->main_thread().run_pending();
    std::optional<SteadyClock::time_point> keystroke;
    {
      std::lock_guard guard(r.times.lock);
      keystroke = r.times.keystroke;
    }
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    total += ms(done - released);
    if (const auto handed = r.program->handed_at()) stop += ms(*handed - released);
    if (keystroke) to_keystroke += ms(*keystroke - released);
    const auto metric = vo::recent_metrics(r.data.path(), 1);
    std::shared_ptr<vo::LiveChunkQueue> queue;
    std::uint64_t tail_slot = 0;
    {
      std::lock_guard guard(r.lock);
      queue = r.queue;
      tail_slot = r.tail_slot;
    }
    const auto results = queue ? queue->results_if_complete() : std::nullopt;
    const double tail_encode =
        results && tail_slot < results->size() ? (*results)[tail_slot].encode_ms : 0.0;
    encode += tail_encode;
    if (!metric.empty()) request += static_cast<double>(metric[0].sttMs) - tail_encode;
    const auto clean_start = SteadyClock::now();
    benchmark::DoNotOptimize(
        vo::clean_transcript(r.state->config.get(), kSpoken, *r.state->dictation_dictionary));
    cleanup += ms(SteadyClock::now() - clean_start);
    // The paste: 50 ms before the keystroke, then its wait and the restore.
    const auto paste_start = SteadyClock::now();
    benchmark::DoNotOptimize(vo::paste_text("a paste alone", true));
    paste += ms(SteadyClock::now() - paste_start);
  }
  const double n = static_cast<double>(state.iterations());
  const double delay = static_cast<double>(state.range(1));
  const double goal = 1.2 * delay + 150.0;
  state.counters["delay_ms"] = delay;
  state.counters["to_keystroke_ms"] = to_keystroke / n;
  state.counters["total_ms"] = total / n;
  state.counters["stop_ms"] = stop / n;
  state.counters["tail_encode_ms"] = encode / n;
  state.counters["request_ms"] = request / n;
  state.counters["cleanup_ms"] = cleanup / n;
  state.counters["paste_ms"] = paste / n;
  state.counters["goal_ms"] = goal;
  state.counters["within_goal"] = total / n <= goal ? 1 : 0;
}

BENCHMARK(BM_ReleaseToText)
    ->ArgNames({"take_s", "D_ms"})
    ->ArgsProduct({{5, 30, 120}, {500, 1000}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
