#pragma once
// A speaker of a test's own on the shared PulseAudio test server: a uniquely named null sink,
// loaded with pactl and unloaded again, with helpers to read and set its channel volumes as
// pactl sees them and to record what is played to it from its monitor. Every command runs under
// `timeout`.

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/pulse_test_devices.h"

namespace vo::test {

class PulseTestSpeaker {
 public:
  static std::optional<PulseTestSpeaker> load(unsigned channels, unsigned rate = 48000) {
    PulseTestSpeaker speaker;
    speaker.sink_ = unique_test_name("vo_test_speaker");
    auto module =
        run_command("timeout 10 pactl load-module module-null-sink sink_name=" + speaker.sink_ +
                    " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels));
    if (!module) return std::nullopt;
    speaker.module_ = std::stoi(*module);
    return speaker;
  }

  PulseTestSpeaker() = default;
  PulseTestSpeaker(PulseTestSpeaker&& other) noexcept { *this = std::move(other); }
  PulseTestSpeaker& operator=(PulseTestSpeaker&& other) noexcept {
    std::swap(module_, other.module_);
    std::swap(sink_, other.sink_);
    return *this;
  }
  ~PulseTestSpeaker() {
    if (module_ >= 0) {
      run_command("timeout 10 pactl unload-module " + std::to_string(module_) + " 2>/dev/null");
    }
  }

  const std::string& sink() const { return sink_; }
  std::string monitor() const { return sink_ + ".monitor"; }

  // The raw volume of each channel (65536 is the nominal full level), as pactl reads it.
  std::vector<long> channel_volumes() const { return sink_volumes(sink_); }

  // Raw volumes, one per channel, or one for all.
  bool set_channel_volumes(const std::vector<long>& volumes) const {
    std::string command = "timeout 10 pactl set-sink-volume " + sink_;
    for (long v : volumes) command += " " + std::to_string(v);
    return run_command(command).has_value();
  }

  // True once some client records from the monitor (bounded by `attempts` × 50 ms).
  bool wait_until_monitor_recorded(int attempts = 100) const {
    for (int i = 0; i < attempts; ++i) {
      auto sources = run_command("timeout 5 pactl list short sources");
      auto outputs = run_command("timeout 5 pactl list short source-outputs");
      if (sources && outputs) {
        const std::string index = index_of(*sources, monitor());
        if (!index.empty() && has_column(*outputs, 1, index)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static std::vector<long> sink_volumes(const std::string& sink) {
    std::vector<long> volumes;
    auto text = run_command("timeout 10 pactl get-sink-volume " + sink);
    if (!text) return volumes;
    // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: 32768 /  50% / ..."
    const std::string first_line = text->substr(0, text->find('\n'));
    // Each channel's raw value: a "name:" token, then digits, then "/".
    std::istringstream words(first_line);
    std::vector<std::string> tokens{std::istream_iterator<std::string>(words), {}};
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
      const std::string& value = tokens[i + 1];
      const bool digits = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return c >= '0' && c <= '9';
      });
      if (tokens[i].ends_with(':') && digits && tokens[i + 2] == "/") {
        volumes.push_back(std::stol(value));
      }
    }
    return volumes;
  }

 private:
  // The first column of the line whose second column is `name`.
  static std::string index_of(const std::string& table, const std::string& name) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream columns(line);
      std::string index, column;
      columns >> index >> column;
      if (column == name) return index;
    }
    return "";
  }
  static bool has_column(const std::string& table, int position, const std::string& value) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream columns(line);
      std::string column;
      for (int i = 0; i <= position && (columns >> column); ++i) {
        if (i == position && column == value) return true;
      }
    }
    return false;
  }

  int module_ = -1;
  std::string sink_;
};

}  // namespace vo::test
