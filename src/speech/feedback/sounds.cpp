/*
 * Describes each cue as a short list of tones and synthesises a tone one sample at a time. A
 * SoftTone fixes its length in samples when built, then next_sample computes a sine plus its
 * quieter octave, shapes it with the envelope and advances the index until that length is reached.
 */
#include "speech/feedback/sounds.h"

#include <algorithm>
#include <cmath>

namespace vo {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFundamentalWeight = 0.82f;
constexpr float kHarmonicWeight = 0.18f;
constexpr float kRiseEnd = 0.08f;    // the envelope rises over the first 8 % of the tone
constexpr float kFallStart = 0.78f;  // and falls over the last 22 %
constexpr float kFallLength = 0.22f;

}  // namespace

std::string_view cue_kind_name(CueKind kind) {
  switch (kind) {
    case CueKind::Start:
      return "start";
    case CueKind::Stop:
      return "stop";
    case CueKind::Success:
      return "success";
    case CueKind::Error:
      return "error";
  }
  return "unknown";
}

CueTones cue_tones(CueKind kind) {
  switch (kind) {
    case CueKind::Start:
      return {{90, 440.0f, 0.13f}};
    case CueKind::Stop:
      return {{70, 440.0f, 0.10f}};
    case CueKind::Success:
      return {{85, 523.25f, 0.12f}, {110, 659.25f, 0.14f}};
    case CueKind::Error:
      return {{140, 196.0f, 0.09f}};
  }
  return {};
}

std::uint64_t cue_debounce_interval_ms(CueKind kind) {
  static constexpr std::uint64_t kIntervals[] = {200, 40, 120, 40};
  // The table order must follow the enum's numeric values; the mask keeps the index within the
  // four entries.
  return kIntervals[static_cast<std::uint8_t>(kind) & 3];
}

SoftTone::SoftTone(const CueTone& tone)
    : total_samples_(std::max<std::uint64_t>(1, tone.duration_ms * kSampleRate / 1000)),
      freq_hz_(tone.freq_hz),
      amplitude_(std::clamp(tone.gain, 0.0f, 1.0f)) {}

float SoftTone::envelope_at(std::uint64_t index) const {
  const float p = static_cast<float>(index) / static_cast<float>(total_samples_);
  // Halfway up the rise, p = 0.04 gives 0.04 / 0.08 = 0.5; halfway down the fall, p = 0.89 gives
  // 0.11 / 0.22 = 0.5.
  if (p < kRiseEnd) return p / kRiseEnd;
  if (p > kFallStart) return (1.0f - p) / kFallLength;
  return 1.0f;
}

std::optional<float> SoftTone::next_sample() {
  if (index_ >= total_samples_) return std::nullopt;
  const float envelope = envelope_at(index_);
  const float theta =
      (static_cast<float>(index_) / static_cast<float>(kSampleRate)) * (freq_hz_ * kTwoPi);
  // The weights add up to 1, so the result stays within the amplitude.
  const float sample =
      (kFundamentalWeight * std::sin(theta) + kHarmonicWeight * std::sin(theta + theta)) *
      amplitude_ * envelope;
  ++index_;
  return sample;
}

void SoftTone::skip(std::uint64_t count) {
  // Tests whether a sample exists, not its value, so a sample of 0 does not stop the loop but the
  // tone's end does.
  for (std::uint64_t i = 0; i < count && next_sample(); ++i) {
  }
}

std::uint64_t SoftTone::current_frame_len() const {
  return index_ >= total_samples_ ? 0 : total_samples_ - index_;
}

float SoftTone::total_duration_seconds() const {
  return static_cast<float>(total_samples_) / static_cast<float>(kSampleRate);
}

}  // namespace vo
