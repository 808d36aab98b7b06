// The time from the stop to the text, live against whole-take. The fake transcription service on
// 127.0.0.1 answers every request after a fixed delay D. A take of 5, 30 or 120 s is fed straight
// into a recorder slot (no real-time capture): the live pump cuts its chunks as it would while
// the user speaks, their requests complete, and then the take stops with its last sample, as the
// stop handler does it. The clock runs from the stop (tail cut, whole take resampled) until the
// text is there:
//   live_tail   finish_live_transcription: only the tail (at most 8.3 s) is still sent
//   whole_take  transcribe_take: the whole take is trimmed, encoded and sent
// D is 500 ms and 1000 ms. Counters: `delay_ms` (D), `after_D_ms` (the mean time less D, which
// should not grow with the take), `ratio_to_delay` (the mean time / D), `ratio/goal` (the mean
// time / (1.2 D + 50 ms)) and `within_1.2D+50ms` (1 when the mean is). The live time should stay
// close to one request's for every length; the whole take grows with it. Besides D the live time
// holds the tail's own work: resampling and trimming it, encoding what the pump had not encoded
// yet (the chunk after the last cut is encoded while it grows) and the flush, and the stop's
// resampling of the whole take. 120 s is the worst case of the three: a multiple of 8 s, so its
// tail is a full 8 s chunk with its lead-in. Before the stop the bench waits until the pump has
// fed the growing chunk everything recorded, as it keeps up while the user speaks.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/system_clock.h"
#include "speech/live/live_stt.h"
#include "speech/live_test_host.h"
#include "support/fake_openai_service.h"
#include "support/loopback_http_client.h"

namespace {

using namespace std::chrono_literals;
using vo::test::TestLiveHost;

constexpr std::uint32_t kRate = 48000;
// The service's delay D of the running benchmark, in milliseconds.
std::atomic<int> service_delay_ms{500};

struct Rig {
  vo::test::FakeOpenAiService fake;
  std::shared_ptr<vo::HttpClient> client;
  vo::LiveServices services;
  vo::AppConfig settings;

  Rig() {
    fake.set_responder(vo::test::kTranscriptionsPath, [](const vo::test::RecordedRequest&) {
      auto reply = vo::test::json_reply(200, vo::test::verbose_json_body("some words", 1.0));
      reply.delay_before_headers = std::chrono::milliseconds(service_delay_ms.load());
      return reply;
    });
    client = vo::test::make_loopback_client(fake.base_url(), 60s);
    services.clock = std::make_shared<vo::SystemClock>();
    services.transcribe = [client = client](const vo::TranscriptionRequest& request) {
      return vo::transcribe_audio(*client, request);
    };
    services.build_prompt = [](const vo::AppConfig&, const std::vector<std::string>&) {
      return std::string();
    };
    settings.apiKey = "sk-bench";
    settings.model = "whisper-1";
  }
};

Rig& rig() {
  static Rig instance;
  return instance;
}

// A voiced take: a tone that glides slowly, so no stretch is trimmed as silence.
std::vector<float> take_samples(int seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds) * kRate);
  double phase = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double frequency = 300.0 + 200.0 * std::sin(static_cast<double>(i) / kRate);
    phase += 2.0 * M_PI * frequency / kRate;
    samples[i] = static_cast<float>(0.4 * std::sin(phase));
  }
  return samples;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

struct Stopped {
  vo::TailChunk tail;
  vo::RecordedAudio take;
};

// The stop handler's part: the last sample arrives, the recording ends, the tail is cut and the
// take resampled to 16 kHz.
Stopped stop(TestLiveHost& host, vo::LiveChunkQueue& queue, float last_sample) {
  Stopped stopped;
  std::vector<float> all;
  {
    std::lock_guard guard(host.slot.lock);
    {
      std::lock_guard buffer(host.slot.recording->samples->lock);
      host.slot.recording->samples->samples.push_back(last_sample);
    }
    host.recording_phase.store(false);
    stopped.tail = vo::close_live_queue_with_tail(queue, host.slot.recording);
    std::lock_guard buffer(host.slot.recording->samples->lock);
    all.swap(host.slot.recording->samples->samples);
    host.slot.recording.reset();
  }
  stopped.take.samples = vo::resample_to_16k(all, kRate);
  return stopped;
}

// Records the take through the pump up to its last sample and waits for the chunks that the pump
// would have finished while the user was still speaking. Returns the queue.
std::shared_ptr<vo::LiveChunkQueue> record(TestLiveHost& host, const std::vector<float>& samples,
                                           std::uint64_t session, benchmark::State& state) {
  host.session_id.store(session);
  host.recording_phase.store(true);
  host.hold_recording(kRate);
  {
    // A capture buffer grows a little at a time; one that reallocates 23 MB at the very stop
    // would time the allocator instead.
    std::lock_guard guard(host.slot.lock);
    host.slot.recording->samples->samples.reserve(samples.size());
  }
  vo::start_live_session(std::shared_ptr<TestLiveHost>(&host, [](TestLiveHost*) {}), session,
                         rig().services);
  auto queue = host.live_session();
  host.append(std::vector<float>(samples.begin(), samples.end() - 1));
  const std::uint64_t chunks = (samples.size() - 1) / vo::live_chunk_length(kRate);
  // As while the user speaks: the chunks cut and answered, and the chunk after the last cut
  // encoded as far as the pump had it.
  const auto caught_up = [&] {
    const auto growing = queue->growing_chunk();
    return queue->slot_count() == chunks && queue->results_if_complete() && growing &&
           growing->start() + growing->taken() == samples.size() - 1;
  };
  if (!wait_until(caught_up, 60s)) {
    state.SkipWithError("the pump did not cut the chunks in time");
  }
  return queue;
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
  const auto samples = take_samples(static_cast<int>(state.range(0)));
  service_delay_ms.store(static_cast<int>(state.range(1)));
  TestLiveHost host;
  host.set_settings(rig().settings);
  std::atomic<bool> cancel{false};
  std::uint64_t session = 0;
  std::chrono::duration<double> total{0};
  for (auto _ : state) {
    auto queue = record(host, samples, ++session, state);
    const auto started = std::chrono::steady_clock::now();
    Stopped stopped = stop(host, *queue, samples.back());
    const vo::TakeTranscription result = vo::finish_live_transcription(
        queue, std::move(stopped.tail), rig().settings, {}, stopped.take, cancel, rig().services);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!result.ok) state.SkipWithError(result.error.value_or("no text").c_str());
    total += elapsed;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  report(state, total);
}

void BM_WholeTake(benchmark::State& state) {
  const auto samples = take_samples(static_cast<int>(state.range(0)));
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
