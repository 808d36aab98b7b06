#pragma once
// The LAME functions the upload encoder calls, as a table so that tests can make any one of them
// fail and watch the WAV fallback.

#include <lame/lame.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "speech/upload/upload_audio.h"

namespace vo {

struct LameCalls {
  lame_t (*init)();
  int (*set_num_channels)(lame_t, int);
  int (*set_in_samplerate)(lame_t, int);
  int (*set_brate)(lame_t, int);
  int (*set_quality)(lame_t, int);
  int (*set_write_vbr_tag)(lame_t, int);
  int (*init_params)(lame_t);
  int (*encode_buffer)(lame_t, const short*, const short*, int, unsigned char*, int);
  int (*encode_flush)(lame_t, unsigned char*, int);
  int (*close)(lame_t);
};

// The library itself.
const LameCalls& real_lame_calls();

// The WAV file sent when the MP3 attempt failed with `mp3_failure`, after the log line.
Result<EncodedAudio> wav_after_mp3_failure(std::string_view mp3_failure,
                                           std::span<const std::int16_t> samples,
                                           std::uint32_t rate);

// encode_upload_audio with the given LAME functions.
Result<EncodedAudio> encode_upload_audio_with(const LameCalls& lame,
                                              std::span<const std::int16_t> samples,
                                              std::uint32_t rate);

}  // namespace vo
