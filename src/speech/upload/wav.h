#pragma once
// 16-bit mono PCM WAV files built in memory: the upload fallback when MP3 encoding fails and the
// audio file kept with each history entry.

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

namespace vo {

// A complete WAV file: the canonical 44-byte header (RIFF/WAVE, a 16-byte "fmt " chunk with PCM,
// one channel, `rate`, 16 bits) followed by the "data" chunk of little-endian samples.
// Errors begin with "WAV writer: ", "WAV sample: " or "WAV finalize: "; they occur only when a
// size or rate does not fit the format's 32-bit fields.
Result<std::vector<std::uint8_t>> encode_wav(std::span<const std::int16_t> samples,
                                             std::uint32_t rate);

}  // namespace vo
