// The time from the stop to the text, live against whole-take. The fake transcription service on
// 127.0.0.1 answers every request after a fixed delay D.
//   live_tail   a push-to-talk take of 5, 30 or 120 s recorded and released in the program's own
//               order (program_stop.h: the hook's press, the live pump, stop_dictation, the stop
//               handler); the clock runs from the release until finish_live_transcription, run on
//               the stop handler's thread as the processing task runs it, has the joined text.
//               Only the tail (at most 8.3 s) is still sent: the chunks before the last cut were
//               answered while the user spoke, and the chunk after it was encoded while it grew.
//   whole_take  transcribe_take: the whole take is trimmed, encoded and sent
// D is 500 ms and 1000 ms. Counters: `delay_ms` (D), `after_D_ms` (the mean time less D, which
// should not grow with the take), `tail_encode_ms` (the tail's encoding after the release, as its
// chunk measured it), `stop_ms` (the release until the stop handler hands the take on: the
// recorder stopped and the whole take resampled), `ratio_to_delay` (the mean time / D),
// `ratio/goal` (the mean time / (1.2 D + 50 ms)) and `within_1.2D+50ms` (1 when the mean is).
// Besides D the live time holds the stop's own work (closing the queue, copying the tail, stopping
// the recorder and resampling the whole take to 16 kHz) and the tail's (resampling and trimming it,
// encoding what the pump had not encoded yet, the flush). 120 s is the worst case of the three: a
// multiple of 8 s, so its tail is a full 8 s chunk with its lead-in.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/hub/bridge_hub.h"
#include "platform/system_clock.h"
#include "program_stop.h"
#include "session/live_session_host.h"
#include "speech/live/live_stt.h"

namespace {

using namespace std::chrono_literals;
using vo::bench::service_delay_ms;

constexpr std::uint32_t kRate = vo::bench::kMicRate;

struct Rig {
  std::shared_ptr<vo::SystemClock> clock = std::make_shared<vo::SystemClock>();
  vo::AppConfig settings;
  std::shared_ptr<vo::AppState> state;
  std::optional<vo::bench::ProgramStop> program;
  vo::LiveServices services;
  std::mutex lock;
  std::optional<vo::TakeTranscription> result;

  Rig() {
    settings.apiKey = "sk-bench";
    settings.model = "whisper-1";
    settings.soundEffects = false;
    state = std::make_shared<vo::AppState>(settings.clone(), nullptr, clock);
    program.emplace("some words", state, clock);
    services = vo::live_services(program->app());
    // The processing task's transcription stage, on the stop handler's thread.
    program->on_take([this](vo::ApplicationHandle app, vo::TakeHandoff handoff) {
      const vo::AppConfig snapshot = app.state().config.get();
      vo::TakeTranscription transcription =
          vo::finish_live_transcription(handoff.live_queue, std::move(handoff.tail), snapshot,
                                        vo::bridge_context_terms(*app.state().bridge_hub),
                                        handoff.take, *app.state().cancel_requested, services);
      std::lock_guard guard(lock);
      result = std::move(transcription);
    });
  }
};

Rig& rig() {
  // Kept to the end of the process: chunk threads may still use it.
  static Rig* shared = new Rig;
  return *shared;
}

void report(benchmark::State& state, std::chrono::duration<double> total) {
  const double mean_ms = total.count() * 1000.0 / static_cast<double>(state.iterations());
  const double delay_ms = static_cast<double>(service_delay_ms.load());
  const double goal_ms = 1.2 * delay_ms + 50.0;
  state.counters["delay_ms"] = delay_ms;
  state.counters["after_D_ms"] = mean_ms - delay_ms;
  state.counters["ratio_to_delay"] = mean_ms / delay_ms;
  state.counters["ratio/goal"] = mean_ms / goal_ms;
  state.counters["within_1.2D+50ms"] = mean_ms <= goal_ms ? 1 : 0;
}

void BM_LiveTail(benchmark::State& state) {
  Rig& r = rig();
  if (!r.program->configured()) {
    state.SkipWithError("the shared HTTP client was built before the rig");
    return;
  }
  const auto samples = vo::bench::spoken_take(static_cast<double>(state.range(0)));
  service_delay_ms.store(static_cast<int>(state.range(1)));
  std::chrono::duration<double> total{0};
  double tail_encode = 0;
  double stop_ms = 0;
  for (auto _ : state) {
    {
      std::lock_guard guard(r.lock);
      r.result.reset();
    }
    const auto take = r.program->take(samples);
    if (!take) {
      state.SkipWithError(take.error().c_str());
      break;
    }
    const auto released = take->released;
    const auto done = take->done;
    std::optional<vo::TakeTranscription> result;
    {
      std::lock_guard guard(r.lock);
      result = r.result;
    }
    if (!result || !result->ok) {
      state.SkipWithError(result ? result->error.value_or("no text").c_str() : "no result");
      break;
    }
    tail_encode += static_cast<double>(result->encode_ms);
    if (const auto handed = r.program->handed_at()) {
      stop_ms += std::chrono::duration<double, std::milli>(*handed - released).count();
    }
    const auto elapsed = done - released;
    total += elapsed;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  report(state, total);
  state.counters["tail_encode_ms"] = tail_encode / static_cast<double>(state.iterations());
  state.counters["stop_ms"] = stop_ms / static_cast<double>(state.iterations());
}

void BM_WholeTake(benchmark::State& state) {
  const auto samples = vo::bench::spoken_take(static_cast<double>(state.range(0)));
  service_delay_ms.store(static_cast<int>(state.range(1)));
  std::chrono::duration<double> total{0};
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    vo::RecordedAudio take;
    take.samples = vo::resample_to_16k(samples, kRate);
    const vo::TakeTranscription result =
        vo::transcribe_take(std::nullopt, rig().settings, {}, take, rig().services);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!result.ok) state.SkipWithError(result.error.value_or("no text").c_str());
    total += elapsed;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  report(state, total);
}

BENCHMARK(BM_LiveTail)
    ->Name("live_tail")
    ->ArgNames({"take_s", "delay_ms"})
    ->ArgsProduct({{5, 30, 120}, {500, 1000}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeTake)
    ->Name("whole_take")
    ->ArgNames({"take_s", "delay_ms"})
    ->ArgsProduct({{5, 30, 120}, {500, 1000}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
