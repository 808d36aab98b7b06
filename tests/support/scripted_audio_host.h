#pragma once
// An AudioHost double. Tests script each device (its name, default configuration and which step
// of opening it fails), then drive a running stream by feeding it buffers and stream errors, as
// the audio library's thread would. Every wait is bounded.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_host.h"

namespace vo::test {

class ScriptedDevice : public AudioDevice, public std::enable_shared_from_this<ScriptedDevice> {
 public:
  explicit ScriptedDevice(std::string name, InputConfig config = {1, 48000, SampleFormat::F32})
      : name_(std::move(name)), config_(config) {}

  // --- scripting (before the device is opened) ---
  std::optional<std::string> name_error;    // name() fails with it
  std::optional<std::string> config_error;  // default_input_config() fails with it
  std::optional<std::string> build_error;   // build_input_stream() fails with it
  std::optional<std::string> start_error;   // the stream's start() fails with it
  // start() waits for release_start() (at most 5 s), then `after_release` more, then returns.
  bool hold_start = false;
  std::chrono::milliseconds after_release{0};

  void release_start() {
    std::lock_guard lock(mutex_);
    start_released_ = true;
    changed_.notify_all();
  }

  // --- observation ---
  int streams_built() const {
    std::lock_guard lock(mutex_);
    return streams_built_;
  }
  bool streaming() const {
    std::lock_guard lock(mutex_);
    return live_ && started_;
  }
  std::optional<SampleFormat> built_format() const {
    std::lock_guard lock(mutex_);
    return built_format_;
  }
  std::optional<InputConfig> built_config() const {
    std::lock_guard lock(mutex_);
    return built_config_;
  }
  // True once a stream of this device is open, started or not: its start can be released.
  bool wait_until_built(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return live_; });
  }
  bool wait_until_streaming(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return live_ && started_; });
  }
  // True once no stream of this device is open any more.
  bool wait_until_released(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !live_; });
  }

  // --- driving a running stream (false when no stream is open) ---
  bool feed(const CapturedSamples& samples) {
    std::lock_guard lock(mutex_);
    if (!live_ || !on_data_) return false;
    on_data_(samples);
    return true;
  }
  bool feed_floats(const std::vector<float>& samples) {
    return feed(CapturedSamples{std::span<const float>(samples)});
  }
  bool raise_error(const std::string& description) {
    std::lock_guard lock(mutex_);
    if (!live_ || !on_error_) return false;
    on_error_(description);
    return true;
  }

  // --- AudioDevice ---
  Result<std::string> name() const override {
    if (name_error) return fail(*name_error);
    return name_;
  }
  Result<InputConfig> default_input_config() const override {
    if (config_error) return fail(*config_error);
    return config_;
  }
  Result<std::unique_ptr<AudioInputStream>> build_input_stream(
      const InputConfig& config, SampleFormat sample_format, InputDataCallback on_data,
      StreamErrorCallback on_error) override {
    std::lock_guard lock(mutex_);
    ++streams_built_;
    built_format_ = sample_format;
    built_config_ = config;
    if (build_error) return fail(*build_error);
    live_ = true;
    started_ = false;
    start_released_ = false;
    on_data_ = std::move(on_data);
    on_error_ = std::move(on_error);
    changed_.notify_all();
    return std::unique_ptr<AudioInputStream>(new Stream(shared_from_this()));
  }

 private:
  class Stream : public AudioInputStream {
   public:
    explicit Stream(std::shared_ptr<ScriptedDevice> device) : device_(std::move(device)) {}
    ~Stream() override {
      std::lock_guard lock(device_->mutex_);
      device_->live_ = false;
      device_->started_ = false;
      device_->on_data_ = nullptr;
      device_->on_error_ = nullptr;
      device_->changed_.notify_all();
    }
    Status start() override {
      std::unique_lock lock(device_->mutex_);
      if (device_->hold_start) {
        device_->changed_.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return device_->start_released_; });
        lock.unlock();
        std::this_thread::sleep_for(device_->after_release);
        lock.lock();
      }
      if (device_->start_error) return fail(*device_->start_error);
      device_->started_ = true;
      device_->changed_.notify_all();
      return ok();
    }

   private:
    std::shared_ptr<ScriptedDevice> device_;
  };

  std::string name_;
  InputConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int streams_built_ = 0;
  bool live_ = false;
  bool started_ = false;
  bool start_released_ = false;
  std::optional<SampleFormat> built_format_;
  std::optional<InputConfig> built_config_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
};

// A playback stream double: the test pulls what the fill callback writes.
class ScriptedOutputStream : public AudioOutputStream {
 public:
  explicit ScriptedOutputStream(OutputFillCallback fill) : fill_(std::move(fill)) {}
  Status start() override {
    started = true;
    return ok();
  }
  Status pause() override {
    started = false;
    return ok();
  }
  std::vector<float> pull(std::size_t count) {
    std::vector<float> out(count, 0.0f);
    if (fill_) fill_(out);
    return out;
  }
  bool started = false;

 private:
  OutputFillCallback fill_;
};

class ScriptedAudioHost : public AudioHost {
 public:
  std::shared_ptr<ScriptedDevice> default_device;        // null: no default microphone
  std::vector<std::shared_ptr<ScriptedDevice>> devices;  // the capturing devices, in order
  std::optional<std::string> list_error;                 // input_devices() fails with it
  std::optional<std::string> output_error;               // open_output_stream() fails with it
  ScriptedOutputStream* last_output = nullptr;           // owned by whoever opened it

  // A device added to `devices` (and made the default when `make_default`).
  std::shared_ptr<ScriptedDevice> add(std::string name,
                                      InputConfig config = {1, 48000, SampleFormat::F32},
                                      bool make_default = false) {
    auto device = std::make_shared<ScriptedDevice>(std::move(name), config);
    devices.push_back(device);
    if (make_default) default_device = device;
    return device;
  }

  std::shared_ptr<AudioDevice> default_input_device() override { return default_device; }
  Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() override {
    if (list_error) return fail(*list_error);
    return std::vector<std::shared_ptr<AudioDevice>>(devices.begin(), devices.end());
  }
  Result<std::unique_ptr<AudioOutputStream>> open_output_stream(OutputFillCallback fill,
                                                                StreamErrorCallback) override {
    if (output_error) return fail(*output_error);
    auto stream = std::make_unique<ScriptedOutputStream>(std::move(fill));
    last_output = stream.get();
    return std::unique_ptr<AudioOutputStream>(std::move(stream));
  }
};

}  // namespace vo::test
