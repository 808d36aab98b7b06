/*
 * Cuts the silence off a take and turns samples into an upload file, two jobs that share no state.
 * Trimming judges the samples frame by frame and keeps the stretch from the first to the last
 * voiced frame plus margins. Encoding runs one Mp3Stream over the whole input and passes its
 * result, good or bad, to mp3_or_wav_upload, which picks the file. The encoding path does not
 * trim, so a caller wanting both trims first.
 */
#include "speech/upload/upload_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "speech/upload/lame_calls.h"
#include "speech/upload/mp3_stream.h"
#include "speech/upload/wav.h"

namespace vo {
namespace {

constexpr std::uint64_t kVoicedRms = 400;
constexpr std::uint64_t kLeadMarginMs = 180;
constexpr std::uint64_t kTailMarginMs = 220;

}  // namespace

// At 16000 Hz this gives 320 samples. The floor applies below 8000 Hz and also keeps the length
// above zero, without which the loop in trim_silence would not advance.
std::size_t silence_frame_length(std::uint32_t rate) {
  return std::max<std::size_t>(rate / 50, 160);
}

// At 16000 Hz the lead is 2880 samples and the tail 3520. The product is 64 bits wide because a
// very high rate would overflow 32.
std::size_t lead_margin_samples(std::uint32_t rate) {
  return static_cast<std::size_t>(std::uint64_t{rate} * kLeadMarginMs / 1000);
}

std::size_t tail_margin_samples(std::uint32_t rate) {
  return static_cast<std::size_t>(std::uint64_t{rate} * kTailMarginMs / 1000);
}

// The frame must hold at least one sample, because the sum is divided by its size.
bool is_voiced_frame(std::span<const std::int16_t> frame) {
  std::uint64_t sum = 0;
  for (std::int16_t s : frame) {
    const std::int64_t v = s;
    sum += static_cast<std::uint64_t>(v * v);
  }
  const std::uint64_t mean = sum / frame.size();
  // The root is cut to a whole number: a mean of 160000 gives 400 and is voiced, while 159999
  // gives 399 and is not.
  const auto rms = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(mean)));
  return rms >= kVoicedRms;
}

namespace {

Result<std::vector<std::uint8_t>> encode_mp3(const LameCalls& lame,
                                             std::span<const std::int16_t> samples,
                                             std::uint32_t rate) {
  // The stream's destructor closes the encoder on the early returns.
  Mp3Stream stream(lame);
  if (Status opened = stream.open(rate); !opened) return fail(opened.error());
  if (Status appended = stream.append(samples); !appended) return fail(appended.error());
  return stream.finish();
}

}  // namespace

std::vector<std::int16_t> trim_silence(std::span<const std::int16_t> samples, std::uint32_t rate,
                                       bool trim_start, bool trim_end) {
  if (samples.empty()) return {};
  const std::size_t frame = silence_frame_length(rate);
  const std::size_t len = samples.size();

  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t index = 0, start = 0; start < len; ++index, start += frame) {
    // The last frame may be short; its mean is taken over its own length, so it is judged by the
    // same loudness.
    if (!is_voiced_frame(samples.subspan(start, std::min(frame, len - start)))) continue;
    if (!first) first = index;
    last = index;
  }
  if (!first) return {};

  // This is the end of the last voiced frame, capped because that frame may be partial.
  std::size_t end = std::min(len, (last + 1) * frame);
  std::size_t start = 0;
  if (trim_start) {
    const std::uint64_t lead = lead_margin_samples(rate);
    const std::uint64_t voiced_start = *first * frame;
    // The comparison keeps the unsigned subtraction from wrapping. At 16000 Hz, a first voiced
    // frame of 20 starts at 6400 and gives 3520; frame 5 starts at 1600 and gives 0.
    start = voiced_start > lead ? static_cast<std::size_t>(voiced_start - lead) : 0;
  }
  if (trim_end) {
    const std::uint64_t tail = tail_margin_samples(rate);
    end = static_cast<std::size_t>(std::min<std::uint64_t>(len, end + tail));
  } else {
    end = len;
  }
  if (start >= end) return {};
  return {samples.begin() + static_cast<std::ptrdiff_t>(start),
          samples.begin() + static_cast<std::ptrdiff_t>(end)};
}

const LameCalls& real_lame_calls() {
  // The entries follow the field order of LameCalls. Several share one signature, so a swapped
  // pair would still compile.
  static const LameCalls calls{
      lame_init,        lame_set_num_channels, lame_set_in_samplerate,
      lame_set_brate,   lame_set_quality,      lame_set_bWriteVbrTag,
      lame_init_params, lame_encode_buffer,    lame_encode_flush,
      lame_close,
  };
  return calls;
}

Result<EncodedAudio> encode_upload_audio_with(const LameCalls& lame,
                                              std::span<const std::int16_t> samples,
                                              std::uint32_t rate) {
  return mp3_or_wav_upload(encode_mp3(lame, samples, rate), samples, rate);
}

Result<EncodedAudio> mp3_or_wav_upload(Result<std::vector<std::uint8_t>> mp3,
                                       std::span<const std::int16_t> samples, std::uint32_t rate) {
  // `samples` must be the input the MP3 was made from, since the fallback below encodes it afresh.
  if (mp3) return EncodedAudio{std::move(*mp3), "audio.mp3", "audio/mpeg"};
  log_error("Velmora Ondrel MP3 encode failed ({}); uploading WAV", mp3.error());
  auto wav = encode_wav(samples, rate);
  if (!wav) return fail(wav.error());
  return EncodedAudio{std::move(*wav), "audio.wav", "audio/wav"};
}

Result<EncodedAudio> encode_upload_audio(std::span<const std::int16_t> samples,
                                         std::uint32_t rate) {
  return encode_upload_audio_with(real_lame_calls(), samples, rate);
}

}  // namespace vo
