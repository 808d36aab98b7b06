#pragma once
// Preparing 16 kHz takes and live chunks for upload: silence trimming, and the MP3 encoding with
// its WAV fallback.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace vo {

// The rate of every take and chunk once resampled, and so of every upload.
inline constexpr std::uint32_t kUploadRate = 16000;

// An upload file: MP3 ("audio.mp3", "audio/mpeg") or, after an MP3 failure, WAV ("audio.wav",
// "audio/wav").
struct EncodedAudio {
  std::vector<std::uint8_t> bytes;
  std::string file_name;
  std::string mime;
};

// The part of `samples` that holds speech, by 20 ms frames (at least 160 samples) whose RMS is at
// least 400, widened by 180 ms before the first voiced frame (`trim_start`) and 220 ms after the
// last (`trim_end`; without it the tail stays whole). No voiced frame gives an empty list.
std::vector<std::int16_t> trim_silence(std::span<const std::int16_t> samples, std::uint32_t rate,
                                       bool trim_start, bool trim_end);

// The pieces of trim_silence, for code that judges samples as they come in: the frame length
// (20 ms, at least 160 samples), whether a frame is voiced (RMS of at least 400), and the margins
// kept before the first voiced frame (180 ms) and after the last (220 ms), in samples.
std::size_t silence_frame_length(std::uint32_t rate);
bool is_voiced_frame(std::span<const std::int16_t> frame);
std::size_t lead_margin_samples(std::uint32_t rate);
std::size_t tail_margin_samples(std::uint32_t rate);

// MP3 with LAME (mono, 64 kbps CBR, quality 0, no tag frame); when anything in the MP3 path fails,
// the line "Velmora Ondrel MP3 encode failed ({}); uploading WAV" goes to stderr and a WAV file is
// returned instead. Only a WAV failure is an error.
Result<EncodedAudio> encode_upload_audio(std::span<const std::int16_t> samples, std::uint32_t rate);

}  // namespace vo
