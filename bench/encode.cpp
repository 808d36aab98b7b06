// MP3 encoding of a minute of 16 kHz speech-like audio for upload, against the `lame` command-line
// encoder on the same samples with the same settings (mono, 64 kbps CBR, quality 0). Both run
// the same library, so the ratio of our time to the command's should stay near 1. Prints the
// ratio and the real-time factor after the runs.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "speech/upload_audio.h"

namespace {

constexpr std::uint32_t kRate = 16000;
constexpr double kSeconds = 60.0;

// Voiced "syllables" of a few harmonics over a wandering pitch, with pauses and a little noise.
const std::vector<std::int16_t>& speech_like_minute() {
  static const std::vector<std::int16_t> samples = [] {
    std::vector<std::int16_t> out(static_cast<std::size_t>(kSeconds * kRate));
    std::uint32_t noise = 12345;
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double pitch = 140 + 40 * std::sin(2 * M_PI * 0.7 * t);
      phase += 2 * M_PI * pitch / kRate;
      const double syllable = std::max(0.0, std::sin(2 * M_PI * 3.1 * t));
      const double voiced = 0.5 * std::sin(phase) + 0.25 * std::sin(2 * phase) +
                            0.15 * std::sin(3 * phase) + 0.08 * std::sin(5 * phase);
      noise = noise * 1664525u + 1013904223u;
      const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.05;
      out[i] = static_cast<std::int16_t>(14000 * (syllable * voiced + hiss));
    }
    return out;
  }();
  return samples;
}

std::string raw_file() {
  static const std::string path = [] {
    std::string p = "/tmp/vo_bench_encode_" + std::to_string(::getpid()) + ".raw";
    const auto& samples = speech_like_minute();
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
    return p;
  }();
  return path;
}

void BM_EncodeUploadAudio(benchmark::State& state) {
  const auto& samples = speech_like_minute();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = vo::encode_upload_audio(samples, kRate);
    if (!encoded || encoded->file_name != "audio.mp3") {
      state.SkipWithError("MP3 encoding failed");
      return;
    }
    bytes = encoded->bytes.size();
    benchmark::DoNotOptimize(encoded->bytes.data());
  }
  state.counters["mp3_bytes"] = static_cast<double>(bytes);
  // Seconds of audio encoded per second of wall time.
  state.counters["realtime_factor"] = benchmark::Counter(
      kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeUploadAudio)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_LameCommandLine(benchmark::State& state) {
  const std::string input = raw_file();
  const std::string output = input + ".mp3";
  const std::string command =
      "lame --silent -r -s 16 --bitwidth 16 --signed --little-endian "
      "-m m -b 64 --cbr -q 0 " +
      input + " " + output;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the lame command failed (is the lame package installed?)");
      return;
    }
  }
  std::remove(output.c_str());
}
BENCHMARK(BM_LameCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each run's mean wall time so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      seconds_[run.benchmark_name()] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double seconds(const std::string& prefix) const {
    for (const auto& [name, s] : seconds_) {
      if (name.rfind(prefix, 0) == 0) return s;
    }
    return 0;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.seconds("BM_EncodeUploadAudio");
  const double theirs = reporter.seconds("BM_LameCommandLine");
  if (ours > 0 && theirs > 0) {
    std::printf("encode time / lame command time: %.3f (aim <= 1.1)\n", ours / theirs);
    std::printf("real-time factor: %.1fx (60 s of audio in %.1f ms)\n", kSeconds / ours,
                ours * 1000);
  }
  std::remove(raw_file().c_str());
  benchmark::Shutdown();
  return 0;
}
