#pragma once
// The feedback cues' sounds: four kinds of cue, each a short list of soft tones, and the tone
// source that synthesizes one tone sample by sample (48 kHz mono float; nothing is pre-rendered).
// All of it is plain data and arithmetic, usable from any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vo {

enum class CueKind : std::uint8_t {
  Start = 0,    // recording has started
  Stop = 1,     // recording ended, transcription begins
  Success = 2,  // the text was delivered
  Error = 3,    // a failure or a cancel
};

// "start", "stop", "success" or "error".
std::string_view cue_kind_name(CueKind kind);

// One tone of a cue. `gain` is the amplitude factor (1.0 = full scale; the waveform peaks at about
// 0.886 of it).
struct CueTone {
  std::uint64_t duration_ms = 0;
  float freq_hz = 0.0f;
  float gain = 0.0f;

  bool operator==(const CueTone&) const = default;
};

// The tones a cue plays, in order; the player owns the list until it has played.
using CueTones = std::vector<CueTone>;

CueTones cue_tones(CueKind kind);

// A cue is skipped when any cue passed the debounce less than this many milliseconds earlier:
// 200, 40, 120, 40 for start, stop, success, error.
std::uint64_t cue_debounce_interval_ms(CueKind kind);

// The source of one tone: a sine with its second harmonic (0.82 and 0.18) under an envelope that
// rises linearly over the first 8 % of the tone and falls over the last 22 %, in single-precision
// arithmetic. The first sample is exactly 0.0.
class SoftTone {
 public:
  static constexpr std::uint32_t kSampleRate = 48000;

  // At least one sample long; the gain is clamped to 0.0 .. 1.0.
  explicit SoftTone(const CueTone& tone);

  // The next sample, or nothing once the tone has ended.
  std::optional<float> next_sample();
  // Computes and drops up to `count` samples.
  void skip(std::uint64_t count);

  std::uint16_t channels() const { return 1; }
  std::uint32_t sample_rate() const { return kSampleRate; }
  // The samples still to come.
  std::uint64_t current_frame_len() const;
  // total samples / sample rate, in single precision.
  float total_duration_seconds() const;

  std::uint64_t total_samples() const { return total_samples_; }
  float amplitude() const { return amplitude_; }
  // The envelope factor of sample `index`: 1.0 between the rise and the fall.
  float envelope_at(std::uint64_t index) const;

 private:
  std::uint64_t total_samples_;
  std::uint64_t index_ = 0;
  float freq_hz_;
  float amplitude_;
};

}  // namespace vo
