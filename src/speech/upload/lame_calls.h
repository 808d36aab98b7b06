#pragma once
// The LAME functions the upload encoder calls, as a table so that tests can make any one of them
// fail and watch the WAV fallback.

#include <lame/lame.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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

// The upload file of an MP3 attempt on `samples`: the MP3 file when it gave bytes, else (after
// the log line) the WAV file.
Result<EncodedAudio> mp3_or_wav_upload(Result<std::vector<std::uint8_t>> mp3,
                                       std::span<const std::int16_t> samples, std::uint32_t rate);

// encode_upload_audio with the given LAME functions.
Result<EncodedAudio> encode_upload_audio_with(const LameCalls& lame,
                                              std::span<const std::int16_t> samples,
                                              std::uint32_t rate);

}  // namespace vo
