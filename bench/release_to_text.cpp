// From the release of the chord to the text in the focused field, through the whole processing
// of a take: the tail's request to the fake transcription service on 127.0.0.1, which answers
// after a fixed delay D, the live finish's wait, the clean-up, and the paste with its own waits.
// Takes of 5, 30 and 120 s: the chunks before the last cut were transcribed while the user spoke
// (their results are in the queue already) and the tail was encoded while it grew up to the last
// 200 ms, so only the rest of the tail is encoded and the tail (at most 8.3 s) sent after the
// release. The paste goes through a clipboard and key doubles, with the real sleeps; the target
// fetches the text at the keystroke, so the restore waits only its 80 ms minimum.
//
// Reported per take and D (milliseconds, means over the iterations):
//   to_keystroke_ms  release → Ctrl+V sent and the text fetched by the field
//   total_ms         release → the processing done (the restore and the metric included)
//   tail_encode_ms   the tail's MP3 encoding
//   request_ms       sttMs less the tail's encoding: the request, the service's D, the live
//                    finish's 20 ms polls
//   cleanup_ms       clean_transcript of the text
//   paste_ms         paste_text from its start to its return
//   goal_ms          1.2 × D + 150 ms, and `within_goal` 1 when total_ms is at most that.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "history/history_store.h"
#include "history/metrics_log.h"
#include "platform/system_clock.h"
#include "session/application_handle.h"
#include "session/pipeline/clean_transcript.h"
#include "session/pipeline/delivery.h"
#include "session/pipeline/pipeline_services.h"
#include "session/pipeline/process_dictation.h"
#include "speech/live/growing_chunk.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/fake_openai_service.h"
#include "support/fake_overlay_window.h"
#include "support/loopback_http_client.h"
#include "support/recording_event_sink.h"
#include "support/recording_input_injector.h"
#include "support/scripted_clipboard.h"
#include "support/temp_dir.h"
#include "text/prompt_terms.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr char kSpoken[] = "um so this is the tail of a long dictation about the release";

std::atomic<int> service_delay_ms{500};

std::vector<float> tone(std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate));
  }
  return out;
}

// When the field fetched the text.
struct PasteTimes {
  std::mutex lock;
  std::optional<SteadyClock::time_point> keystroke;
};

struct Rig {
  vo::test::TempDir data;
  vo::test::FakeOpenAiService fake;
  std::shared_ptr<vo::HttpClient> client;
  std::shared_ptr<vo::SystemClock> clock = std::make_shared<vo::SystemClock>();
  std::shared_ptr<vo::test::FakeMainThread> main_thread =
      std::make_shared<vo::test::FakeMainThread>();
  std::shared_ptr<vo::test::ScriptedClipboard> clipboard =
      std::make_shared<vo::test::ScriptedClipboard>();
  std::shared_ptr<vo::test::RecordingInputInjector> input =
      std::make_shared<vo::test::RecordingInputInjector>();
  // The returns to idle are never due within a run.
  std::shared_ptr<vo::test::FakeClock> scheduler = std::make_shared<vo::test::FakeClock>();
  std::shared_ptr<vo::AppState> state;
  std::optional<vo::ApplicationHandle> app;
  PasteTimes times;
  std::atomic<std::uint64_t> tail_encode_ms{0};

  Rig() {
    fake.set_responder(vo::test::kTranscriptionsPath, [](const vo::test::RecordedRequest&) {
      auto reply = vo::test::json_reply(200, vo::test::verbose_json_body(kSpoken, 8.0));
      reply.delay_before_headers = std::chrono::milliseconds(service_delay_ms.load());
      return reply;
    });
    client = vo::test::make_loopback_client(fake.base_url(), 60s);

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
    app.emplace(state,
                vo::AppServices{std::make_shared<vo::test::RecordingEventSink>(), main_thread,
                                std::make_shared<vo::test::FakeOverlayWindow>(), clock, scheduler});

    vo::set_delivery_services({clipboard, input, clock});
    input->on_v_click([this] {
      clipboard->fetch_as_target();
      std::lock_guard guard(times.lock);
      times.keystroke = SteadyClock::now();
    });
    vo::PipelineServices services;
    services.live.clock = clock;
    services.live.transcribe = [client = client](const vo::TranscriptionRequest& request) {
      return vo::transcribe_audio(*client, request);
    };
    services.live.build_prompt = &vo::build_context_prompt;
    vo::set_pipeline_services(services);
  }
};

Rig& rig() {
  // Kept to the end of the process: the history save threads may still use it.
  static Rig* shared = new Rig;
  return *shared;
}

// A take of `seconds` whose chunks before the last cut are done, with its tail still to send.
vo::TakeHandoff take_of(double seconds) {
  const auto total = static_cast<std::uint64_t>(seconds * kRate);
  auto queue = std::make_shared<vo::LiveChunkQueue>(0);
  // The pump looks every 180 ms: the last 200 ms were not seen before the release, so the tail is
  // never empty (120 s, a multiple of 8 s, has a full 8 s tail).
  const std::uint64_t seen = total - kRate / 5;
  while (auto chunk =
             queue->reserve_chunk(seen, vo::live_chunk_length(kRate), vo::live_lead_in(kRate))) {
    queue->set_result(chunk->slot,
                      vo::ChunkResult{"said while recording", std::nullopt,
                                      (chunk->end - chunk->start) * 1000 / kRate, 20, 40'000});
  }
  // The chunk after the last cut was encoded while it grew, as the pump does, up to what the pump
  // had seen.
  const std::uint64_t lead_in = vo::live_lead_in(kRate);
  const std::uint64_t tail_start = lead_in >= queue->cut() ? 0 : queue->cut() - lead_in;
  const std::vector<float> tail_samples = tone(total - tail_start);
  auto growing = std::make_shared<vo::GrowingChunk>(tail_start, kRate);
  queue->set_growing_chunk(growing);
  growing->add(0, std::span(tail_samples).first(seen - tail_start));
  const auto tail_range = queue->close_with_tail(total, lead_in);
  vo::TailChunk tail;
  if (tail_range) {
    tail.samples = tail_samples;
    tail.slot = tail_range->slot;
    tail.sample_rate = kRate;
    tail.trim_start = tail_range->start == 0;
  }
  vo::RecordedAudio audio;
  audio.samples.assign(static_cast<std::size_t>(seconds * 16000), 0);
  audio.duration_ms = static_cast<std::uint64_t>(seconds * 1000);
  return vo::TakeHandoff{std::move(audio), vo::RecordSource::PushToTalk, 0, std::move(queue),
                         std::move(tail)};
}

void BM_ReleaseToText(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  service_delay_ms = static_cast<int>(state.range(1));
  Rig& r = rig();
  double to_keystroke = 0, total = 0, encode = 0, request = 0, cleanup = 0, paste = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vo::TakeHandoff handoff = take_of(seconds);
    auto queue = handoff.live_queue;
    const auto tail_slot = handoff.tail.slot;
    {
      std::lock_guard guard(r.times.lock);
      r.times.keystroke.reset();
    }
    state.ResumeTiming();

    const auto released = SteadyClock::now();
    vo::process_dictation(*r.app, std::move(handoff));
    const auto done = SteadyClock::now();

    state.PauseTiming();
    r.main_thread->run_pending();
    std::optional<SteadyClock::time_point> keystroke;
    {
      std::lock_guard guard(r.times.lock);
      keystroke = r.times.keystroke;
    }
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    total += ms(done - released);
    if (keystroke) to_keystroke += ms(*keystroke - released);
    const auto metric = vo::recent_metrics(r.data.path(), 1);
    const auto results = queue->results_if_complete();
    const double tail_encode =
        results && tail_slot < results->size() ? (*results)[tail_slot].encode_ms : 0.0;
    encode += tail_encode;
    if (!metric.empty()) request += static_cast<double>(metric[0].sttMs) - tail_encode;
    const auto clean_start = SteadyClock::now();
    benchmark::DoNotOptimize(vo::clean_transcript(r.state->config.get(), kSpoken));
    cleanup += ms(SteadyClock::now() - clean_start);
    // The paste: 50 ms before the keystroke, then its wait and the restore.
    const auto paste_start = SteadyClock::now();
    benchmark::DoNotOptimize(vo::paste_text("a paste alone", true));
    paste += ms(SteadyClock::now() - paste_start);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  const double delay = static_cast<double>(state.range(1));
  const double goal = 1.2 * delay + 150.0;
  state.counters["delay_ms"] = delay;
  state.counters["to_keystroke_ms"] = to_keystroke / n;
  state.counters["total_ms"] = total / n;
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
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
