// Resampling a minute of 48 kHz capture to 16 kHz, as the stop of a long take does (aim: well
// under 10 ms).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "speech/capture/recorder.h"

namespace {

void BM_ResampleMinuteFrom48k(benchmark::State& state) {
  std::vector<float> samples(60 * 48000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 220.0 * i / 48000.0));
  }
  for (auto _ : state) {
    auto out = vo::resample_to_16k(samples, 48000);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["input_samples"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_ResampleMinuteFrom48k)->Unit(benchmark::kMillisecond);

void BM_ResampleMinuteFrom44100(benchmark::State& state) {
  std::vector<float> samples(60 * 44100, 0.25f);
  for (auto _ : state) {
    auto out = vo::resample_to_16k(samples, 44100);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ResampleMinuteFrom44100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
