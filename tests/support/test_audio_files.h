#pragma once
// Small audio files made on the spot for upload tests: a sine tone as 16 kHz mono samples, as a
// WAV file or as MP3 (LAME, mono 64 kbps). Header-only: include it from test binaries that link
// vo_speech, which brings libmp3lame.

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "speech/upload/wav.h"

namespace vo::test {

inline std::vector<std::int16_t> tone_samples(double seconds, double hertz = 440.0,
                                              std::uint32_t rate = 16000) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double phase = 2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate;
    samples[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(phase)));
  }
  return samples;
}

inline std::vector<std::uint8_t> wav_file(const std::vector<std::int16_t>& samples,
                                          std::uint32_t rate = 16000) {
  auto bytes = encode_wav(samples, rate);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// Empty when LAME fails.
inline std::vector<std::uint8_t> mp3_file(const std::vector<std::int16_t>& samples,
                                          std::uint32_t rate = 16000) {
  lame_t lame = lame_init();
  if (lame == nullptr) return {};
  lame_set_num_channels(lame, 1);
  lame_set_in_samplerate(lame, static_cast<int>(rate));
  lame_set_brate(lame, 64);
  lame_set_quality(lame, 0);
  std::vector<std::uint8_t> out(samples.size() * 5 / 4 + 7200);
  int written = -1;
  if (lame_init_params(lame) == 0) {
    written = lame_encode_buffer(lame, samples.data(), nullptr, static_cast<int>(samples.size()),
                                 out.data(), static_cast<int>(out.size()));
    if (written >= 0) {
      const int flushed = lame_encode_flush_nogap(lame, out.data() + written,
                                                  static_cast<int>(out.size()) - written);
      written = flushed < 0 ? -1 : written + flushed;
    }
  }
  lame_close(lame);
  if (written < 0) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace vo::test
