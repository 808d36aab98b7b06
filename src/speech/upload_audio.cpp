/*
 * Trims silence from samples and encodes a whole buffer in one go, as MP3 or, if that attempt
 * fails, as WAV. trim_silence finds the first and last voiced frames and widens that range by
 * fixed margins. encode_upload_audio_with owns the encoder handle: it creates it, lends it to
 * encode_mp3 and closes it before looking at the result. Calls share nothing but the constant
 * table of LAME functions, and the encoder takes the samples as given, untrimmed.
 */
#include "speech/upload_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "speech/lame_calls.h"
#include "speech/wav.h"

namespace vo {
namespace {

constexpr std::uint64_t kVoicedRms = 400;
constexpr std::uint64_t kLeadMarginMs = 180;
constexpr std::uint64_t kTailMarginMs = 220;

constexpr int kBitrateKbps = 64;
constexpr int kQuality = 0;
constexpr std::size_t kChunkSamples = 8192;
// LAME's worst case output for n samples is 1.25 n + 7200 bytes.
constexpr std::size_t kLameSlack = 7200;

constexpr std::string_view kInitFailed = "MP3 encoder init failed";
constexpr std::string_view kEmptyOutput = "MP3 encoder produced empty output";

// A fiftieth of a second, so 320 samples at 16000 Hz. For rates under 8000 Hz the minimum of 160
// takes over, which also rules out a zero step in the frame loop of trim_silence.
std::size_t frame_length(std::uint32_t rate) {
  return std::max<std::size_t>(rate / 50, 160);
}

// Needs a non-empty frame because of the division by its size; trim_silence meets this by stopping
// before the end of the samples.
bool frame_is_voiced(std::span<const std::int16_t> frame) {
  std::uint64_t sum = 0;
  for (std::int16_t s : frame) {
    // Widened before squaring, and summed in 64 bits: -32768 squared is already 1073741824, so a
    // few loud samples would overflow a 32-bit sum.
    const std::int64_t v = s;
    sum += static_cast<std::uint64_t>(v * v);
  }
  const std::uint64_t mean = sum / frame.size();
  // Dropping the fraction makes the limit a mean square of exactly 160000, the square of 400.
  const auto rms = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(mean)));
  return rms >= kVoicedRms;
}

// The kind of a failed settings call (channels, rate, bitrate, quality, init_params).
std::string setup_error_name(int code) {
  switch (code) {
    case -1:
      return "Generic";
    case -10:
      return "NoMem";
    case -11:
      return "BadBRate";
    case -12:
      return "BadSampleFreq";
    case -13:
      return "InternalError";
    default:
      return fmt::format("Other({})", code);
  }
}

// The kind of a failed encode or flush call.
std::string encode_error_name(int code) {
  switch (code) {
    case -1:
      return "BufferTooSmall";
    case -2:
      return "NoMem";
    case -3:
      return "InvalidState";
    case -4:
      return "PsychoAcoustic";
    default:
      return fmt::format("Other({})", code);
  }
}

// Grows `out` so that at least `needed` bytes are free after `used`.
void reserve_free(std::vector<std::uint8_t>& out, std::size_t used, std::size_t needed) {
  // The vector's size serves as the buffer's capacity here, while `used` counts the bytes that
  // hold MP3 data. Growing by resize may move the buffer, so callers take out.data() afterwards.
  if (out.size() - used < needed) out.resize(used + needed);
}

// The MP3 attempt with an encoder that exists; the caller closes it.
Result<std::vector<std::uint8_t>> encode_mp3(const LameCalls& lame, lame_t encoder,
                                             std::span<const std::int16_t> samples,
                                             std::uint32_t rate) {
  // LAME takes a signed rate; the cap keeps huge values from becoming negative.
  const int in_rate =
      static_cast<int>(std::min<std::uint32_t>(rate, std::numeric_limits<int>::max()));
  if (int rc = lame.set_num_channels(encoder, 1); rc < 0) {
    return fail(fmt::format("MP3 channels: {}", setup_error_name(rc)));
  }
  if (int rc = lame.set_in_samplerate(encoder, in_rate); rc < 0) {
    return fail(fmt::format("MP3 sample rate: {}", setup_error_name(rc)));
  }
  if (int rc = lame.set_brate(encoder, kBitrateKbps); rc < 0) {
    return fail(fmt::format("MP3 bitrate: {}", setup_error_name(rc)));
  }
  if (int rc = lame.set_quality(encoder, kQuality); rc < 0) {
    return fail(fmt::format("MP3 quality: {}", setup_error_name(rc)));
  }
  // Comes after the setters because it applies their values, and before the first encode call,
  // which needs an initialised encoder.
  if (int rc = lame.init_params(encoder); rc < 0) {
    return fail(fmt::format("MP3 build: {}", setup_error_name(rc)));
  }

  std::vector<std::uint8_t> out;
  std::size_t used = 0;
  // 20000 samples go in as 8192, 8192 and 3616. With no samples the loop is skipped and only the
  // flush below runs.
  for (std::size_t offset = 0; offset < samples.size(); offset += kChunkSamples) {
    const std::size_t n = std::min(kChunkSamples, samples.size() - offset);
    // The middle term is a quarter of n rounded up, so a full chunk asks for 17440 free bytes.
    reserve_free(out, used, n + (n + 3) / 4 + kLameSlack);
    const int rc =
        lame.encode_buffer(encoder, samples.data() + offset, nullptr, static_cast<int>(n),
                           out.data() + used, static_cast<int>(out.size() - used));
    if (rc < 0) return fail(fmt::format("MP3 encode: {}", encode_error_name(rc)));
    // LAME may return zero here while it holds samples back; those bytes come with a later chunk
    // or the flush.
    used += static_cast<std::size_t>(rc);
  }
  // The flush takes no new samples, so only the constant part of the worst case is needed.
  reserve_free(out, used, kLameSlack);
  const int rc =
      lame.encode_flush_nogap(encoder, out.data() + used, static_cast<int>(out.size() - used));
  if (rc < 0) return fail(fmt::format("MP3 flush: {}", encode_error_name(rc)));
  used += static_cast<std::size_t>(rc);
  // Cuts off the unused room, so that the size is the file's length and the empty check below
  // means something.
  out.resize(used);
  if (out.empty()) return fail(std::string(kEmptyOutput));
  return out;
}

}  // namespace

std::vector<std::int16_t> trim_silence(std::span<const std::int16_t> samples, std::uint32_t rate,
                                       bool trim_start, bool trim_end) {
  if (samples.empty()) return {};
  const std::size_t frame = frame_length(rate);
  const std::size_t len = samples.size();

  std::optional<std::size_t> first;
  std::size_t last = 0;
  // Frames are counted by index as well as by position, since the range is worked out from frame
  // numbers afterwards.
  for (std::size_t index = 0, start = 0; start < len; ++index, start += frame) {
    if (!frame_is_voiced(samples.subspan(start, std::min(frame, len - start)))) continue;
    if (!first) first = index;
    last = index;
  }
  if (!first) return {};

  // The frame number is turned into the position just past it: frame 9 at 320 samples ends at
  // 3200, or at the end of the input if that comes sooner.
  std::size_t end = std::min(len, (last + 1) * frame);
  std::size_t start = 0;
  if (trim_start) {
    const std::uint64_t lead = std::uint64_t{rate} * kLeadMarginMs / 1000;
    const std::uint64_t voiced_start = *first * frame;
    // Speech starting within the margin keeps everything before it. At 16000 Hz the margin is 2880
    // samples, so a start at 6400 moves back to 3520 and one at 1600 to 0.
    start = voiced_start > lead ? static_cast<std::size_t>(voiced_start - lead) : 0;
  }
  if (trim_end) {
    const std::uint64_t tail = std::uint64_t{rate} * kTailMarginMs / 1000;
    // The tail margin is 3520 samples at 16000 Hz and stops at the end of the input.
    end = static_cast<std::size_t>(std::min<std::uint64_t>(len, end + tail));
  } else {
    end = len;
  }
  if (start >= end) return {};
  return {samples.begin() + static_cast<std::ptrdiff_t>(start),
          samples.begin() + static_cast<std::ptrdiff_t>(end)};
}

const LameCalls& real_lame_calls() {
  // Filled by position, so the order must match the fields of LameCalls; the compiler cannot tell
  // apart setters with the same signature.
  static const LameCalls calls{
      lame_init,          lame_set_num_channels,   lame_set_in_samplerate,
      lame_set_brate,     lame_set_quality,        lame_init_params,
      lame_encode_buffer, lame_encode_flush_nogap, lame_close,
  };
  return calls;
}

Result<EncodedAudio> encode_upload_audio_with(const LameCalls& lame,
                                              std::span<const std::int16_t> samples,
                                              std::uint32_t rate) {
  // Starts out as the failure that holds if init returns null, so that case reaches the WAV
  // fallback like any other MP3 error.
  Result<std::vector<std::uint8_t>> mp3 = fail(std::string(kInitFailed));
  if (lame_t encoder = lame.init()) {
    mp3 = encode_mp3(lame, encoder, samples, rate);
    // encode_mp3 returns from many places without closing, so this one call covers them all.
    lame.close(encoder);
  }
  if (mp3) return EncodedAudio{std::move(*mp3), "audio.mp3", "audio/mpeg"};

  log_error("Velmora Ondrel MP3 encode failed ({}); uploading WAV", mp3.error());
  // The WAV is made from the original samples, so nothing of a half-finished MP3 carries over.
  auto wav = encode_wav(samples, rate);
  if (!wav) return fail(wav.error());
  return EncodedAudio{std::move(*wav), "audio.wav", "audio/wav"};
}

Result<EncodedAudio> encode_upload_audio(std::span<const std::int16_t> samples,
                                         std::uint32_t rate) {
  return encode_upload_audio_with(real_lame_calls(), samples, rate);
}

}  // namespace vo
