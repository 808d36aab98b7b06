#pragma once
// The audio platform: capture devices with their names and default input configuration, input
// streams that hand each captured buffer to a callback, and a simple output stream for playback.
//
// Threading: every function may be called from any thread. Data and error callbacks run on the
// audio library's own thread; they must be quick and must not call back into the host. A stream
// stops and releases its device when its object is destroyed; no callback runs after the
// destructor has returned.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace vo {

// Sample formats as devices report them.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

inline std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
  }
  return "unknown";
}

struct InputConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 48000;
  SampleFormat sample_format = SampleFormat::F32;
};

// One captured buffer of interleaved samples, of the sample type the stream was built with.
using CapturedSamples = std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>,
                                     std::span<const float>>;
using InputDataCallback = std::function<void(const CapturedSamples&)>;
// Receives the library's description of a stream error; the stream may go on afterwards.
using StreamErrorCallback = std::function<void(const std::string&)>;

class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;
  // Begins the capture; callbacks may run from here on.
  virtual Status start() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // The name a user sees for the device in the sound settings.
  virtual Result<std::string> name() const = 0;
  virtual Result<InputConfig> default_input_config() const = 0;
  // `sample_format` must be I16, U16 or F32: the types a data callback can receive. Buffer sizes
  // are the host's choice (about 20 ms).
  virtual Result<std::unique_ptr<AudioInputStream>> build_input_stream(
      const InputConfig& config, SampleFormat sample_format, InputDataCallback on_data,
      StreamErrorCallback on_error) = 0;
};

// Playback: mono 32-bit float at a fixed rate. The fill callback runs on the library's thread
// whenever the device wants more audio and must write every sample of the span (silence when
// there is nothing to play).
using OutputFillCallback = std::function<void(std::span<float>)>;

class AudioOutputStream {
 public:
  virtual ~AudioOutputStream() = default;
  // Starts or resumes pulling samples; what an earlier pause left unplayed is dropped.
  virtual Status start() = 0;
  // Lets what was pulled play out, then stops pulling samples; the stream stays open, so a later
  // start is quick, and an idle stream costs nothing.
  virtual Status pause() = 0;
};

inline constexpr std::uint32_t kOutputSampleRate = 48000;

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The default microphone; null when there is none.
  virtual std::shared_ptr<AudioDevice> default_input_device() = 0;
  // Every device that can capture, in the host's order. Monitors of outputs are not listed.
  virtual Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() = 0;
  // A mono float stream at kOutputSampleRate on the default output.
  virtual Result<std::unique_ptr<AudioOutputStream>> open_output_stream(
      OutputFillCallback fill, StreamErrorCallback on_error) = 0;
};

}  // namespace vo
