// MP3 encoding of a minute of 16 kHz speech-like audio for upload, against the `lame` command-line
// encoder on the same samples with the same settings (mono, 64 kbps CBR, quality 0). Both run
// the same library, so the ratio of our time to the command's should stay near 1. The two sides
// alternate within every iteration. Prints the ratio and the real-time factor after the runs.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "speech/upload/upload_audio.h"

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

// The totals of the last run, for the lines printed at the end.
double ours_seconds = 0;
double lame_seconds = 0;

// Both sides in one loop, taking turns which goes first, so that a change in the machine's load
// meets both alike.
void BM_EncodeAgainstLameCommand(benchmark::State& state) {
  const auto& samples = speech_like_minute();
  const std::string input = raw_file();
  const std::string output = input + ".mp3";
  const std::string command =
      "lame --silent -r -s 16 --bitwidth 16 --signed --little-endian "
      "-m m -b 64 --cbr -q 0 " +
      input + " " + output;
  std::chrono::duration<double> ours{0};
  std::chrono::duration<double> lame{0};
  std::size_t bytes = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    std::chrono::duration<double> ours_now{0};
    for (std::size_t k = 0; k < 2; ++k) {
      const bool ours_turn = (round + k) % 2 == 0;
      const auto started = std::chrono::steady_clock::now();
      if (ours_turn) {
        auto encoded = vo::encode_upload_audio(samples, kRate);
        if (!encoded || encoded->file_name != "audio.mp3") {
          state.SkipWithError("MP3 encoding failed");
          return;
        }
        bytes = encoded->bytes.size();
        benchmark::DoNotOptimize(encoded->bytes.data());
      } else if (std::system(command.c_str()) != 0) {
        state.SkipWithError("the lame command failed (is the lame package installed?)");
        return;
      }
      const auto spent = std::chrono::steady_clock::now() - started;
      if (ours_turn) {
        ours += spent;
        ours_now = spent;
      } else {
        lame += spent;
      }
    }
    ++round;
    state.SetIterationTime(ours_now.count());
  }
  std::remove(output.c_str());
  const double n = static_cast<double>(state.iterations());
  ours_seconds = ours.count() / n;
  lame_seconds = lame.count() / n;
  state.counters["mp3_bytes"] = static_cast<double>(bytes);
  state.counters["lame_ms"] = lame_seconds * 1000;
  state.counters["ratio"] = ours_seconds / lame_seconds;
}
BENCHMARK(BM_EncodeAgainstLameCommand)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(4.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (ours_seconds > 0 && lame_seconds > 0) {
    std::printf("encode time / lame command time: %.3f (aim <= 1.1, ratio/goal %.2f)\n",
                ours_seconds / lame_seconds, ours_seconds / lame_seconds / 1.1);
    std::printf("real-time factor: %.1fx (60 s of audio in %.1f ms)\n", kSeconds / ours_seconds,
                ours_seconds * 1000);
  }
  std::remove(raw_file().c_str());
  benchmark::Shutdown();
  return 0;
}
