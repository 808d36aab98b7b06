#pragma once
// Microphones of their own for tests on the shared PulseAudio test server: a uniquely named null
// sink (the feed) remapped as a source (the microphone), loaded with pactl and unloaded again.
// Tests run in parallel processes against one server, so nothing here touches the server's
// default devices. Every command runs under `timeout`.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vo::test {

// Runs a shell command; its standard output, or nothing when it failed.
inline std::optional<std::string> run_command(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  const int status = ::pclose(pipe);
  if (status != 0) return std::nullopt;
  return output;
}

inline bool pulse_server_reachable() {
  return run_command("timeout 5 pactl info >/dev/null 2>&1").has_value();
}

inline bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// A name no other test process uses at the same time.
inline std::string unique_test_name(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// The samples' raw bytes in a temporary file, for pacat.
template <typename T>
std::string write_raw_file(const std::vector<T>& samples) {
  const std::string path = "/tmp/" + unique_test_name("vo_feed") + ".raw";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(T)));
  return path;
}

class PulseTestMicrophone {
 public:
  // `format` is a PulseAudio format name such as "s16le" or "float32le".
  static std::optional<PulseTestMicrophone> load(unsigned rate, unsigned channels,
                                                 const std::string& format) {
    PulseTestMicrophone mic;
    mic.rate_ = rate;
    mic.channels_ = channels;
    mic.format_ = format;
    mic.sink_ = unique_test_name("vo_test_feed");
    mic.source_ = unique_test_name("vo_test_mic");
    mic.description_ = unique_test_name("VO_Test_Microphone");
    auto sink_module = run_command(
        "timeout 10 pactl load-module module-null-sink sink_name=" + mic.sink_ +
        " sink_properties=device.description=" + mic.sink_ + " rate=" + std::to_string(rate) +
        " channels=" + std::to_string(channels) + " format=" + format);
    if (!sink_module) return std::nullopt;
    mic.modules_.push_back(std::stoi(*sink_module));
    auto source_module =
        run_command("timeout 10 pactl load-module module-remap-source source_name=" + mic.source_ +
                    " master=" + mic.sink_ +
                    ".monitor source_properties=device.description=" + mic.description_);
    if (!source_module) return std::nullopt;
    mic.modules_.push_back(std::stoi(*source_module));
    return mic;
  }

  PulseTestMicrophone() = default;
  PulseTestMicrophone(PulseTestMicrophone&& other) noexcept { *this = std::move(other); }
  PulseTestMicrophone& operator=(PulseTestMicrophone&& other) noexcept {
    std::swap(modules_, other.modules_);
    rate_ = other.rate_;
    channels_ = other.channels_;
    format_ = other.format_;
    sink_ = other.sink_;
    source_ = other.source_;
    description_ = other.description_;
    return *this;
  }
  ~PulseTestMicrophone() { unload(); }

  void unload() {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
      run_command("timeout 10 pactl unload-module " + std::to_string(*it) + " 2>/dev/null");
    }
    modules_.clear();
  }

  // Plays raw interleaved samples into the feed; returns once the server has played them all.
  // The whole sound is buffered in the server before it starts, so a busy machine cannot make
  // the feed run dry and put silence into it.
  template <typename T>
  bool play(const std::vector<T>& samples) {
    const std::string path = write_raw_file(samples);
    const bool played = run_command("timeout 30 pacat --playback --raw --device=" + sink_ +
                                    " --format=" + format_ + " --rate=" + std::to_string(rate_) +
                                    " --channels=" + std::to_string(channels_) +
                                    " --latency-msec=2000 " + path + " 2>/dev/null")
                            .has_value();
    std::remove(path.c_str());
    return played;
  }

  // Waits (bounded) until a program records from this microphone: a record stream of the server
  // is connected to it and running. A program may say it listens before its stream runs.
  bool wait_for_recorder(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (is_recorded()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  const std::string& sink() const { return sink_; }
  const std::string& source() const { return source_; }
  // The name the audio host gives the microphone.
  const std::string& description() const { return description_; }

 private:
  // Whether a running (uncorked) record stream reads this microphone, from pactl's listings.
  bool is_recorded() const {
    auto sources = run_command("LC_ALL=C timeout 5 pactl list short sources");
    auto streams = run_command("LC_ALL=C timeout 5 pactl list source-outputs");
    if (!sources || !streams) return false;
    std::string index;
    std::istringstream source_lines(*sources);
    for (std::string line; std::getline(source_lines, line);) {
      std::istringstream fields(line);
      std::string number, name;
      fields >> number >> name;
      if (name == source_) index = number;
    }
    if (index.empty()) return false;
    std::istringstream stream_lines(*streams);
    std::string source;
    for (std::string line; std::getline(stream_lines, line);) {
      if (line.starts_with("Source Output")) source.clear();
      if (line.starts_with("\tSource: ")) source = line.substr(9);
      if (line.starts_with("\tCorked: no") && source == index) return true;
    }
    return false;
  }

  std::vector<int> modules_;
  unsigned rate_ = 0;
  unsigned channels_ = 0;
  std::string format_;
  std::string sink_;
  std::string source_;
  std::string description_;
};

}  // namespace vo::test

// Skips the test when the PulseAudio test server is not there; fails instead under CI.
#define VO_REQUIRE_PULSE_SERVER()                                                         \
  do {                                                                                    \
    if (!::vo::test::pulse_server_reachable()) {                                          \
      if (::vo::test::running_in_ci()) FAIL() << "the PulseAudio test server is missing"; \
      GTEST_SKIP() << "no PulseAudio server (run the tests under scripts/with-services)"; \
    }                                                                                     \
  } while (false)
