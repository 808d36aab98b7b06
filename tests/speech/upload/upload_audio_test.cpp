// Upload preparation: silence trimming by frame energy, the MP3 encoding (checked by decoding it,
// never by its bytes) and the fallback to WAV when any LAME step fails.

#include <gtest/gtest.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>

#include "speech/upload/lame_calls.h"
#include "speech/upload/upload_audio.h"
#include "speech/upload/wav.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_audio_files.h"

namespace vo {
namespace {

// Silence with `value` in the frames [first, last] of `frame` samples each.
std::vector<std::int16_t> speech_in_frames(std::size_t length, std::size_t frame, std::size_t first,
                                           std::size_t last, std::int16_t value = 1000) {
  std::vector<std::int16_t> samples(length, 0);
  for (std::size_t i = first * frame; i < std::min(length, (last + 1) * frame); ++i) {
    samples[i] = (i % 2) ? value : static_cast<std::int16_t>(-value);
  }
  return samples;
}

struct TrimCase {
  const char* name;
  std::vector<std::int16_t> samples;
  std::uint32_t rate;
  bool trim_start;
  bool trim_end;
  std::size_t begin;  // expected range of the input; begin == end: empty
  std::size_t end;

  friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }
};

class TrimSilence : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimSilence, KeepsTheExpectedRange) {
  const auto& c = GetParam();
  const auto trimmed = trim_silence(c.samples, c.rate, c.trim_start, c.trim_end);
  const std::vector<std::int16_t> expected(c.samples.begin() + static_cast<long>(c.begin),
                                           c.samples.begin() + static_cast<long>(c.end));
  ASSERT_EQ(trimmed.size(), expected.size());
  EXPECT_EQ(trimmed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimSilence,
    testing::Values(
        TrimCase{"Empty", {}, 16000, true, true, 0, 0},
        TrimCase{"AllSilent", std::vector<std::int16_t>(16000, 10), 16000, true, true, 0, 0},
        // Voiced means an integer mean square of at least 160000 (RMS 400).
        TrimCase{"Exactly400IsVoiced", std::vector<std::int16_t>(640, 400), 16000, false, false, 0,
                 640},
        TrimCase{"Minus400IsVoiced", std::vector<std::int16_t>(320, -400), 16000, true, true, 0,
                 320},
        TrimCase{"399IsSilent", std::vector<std::int16_t>(640, 399), 16000, true, true, 0, 0},
        // Frames 10 to 20 voiced at 16 kHz: 3200 - 2880 up to 6720 + 3520.
        TrimCase{"BothMargins", speech_in_frames(20000, 320, 10, 20), 16000, true, true, 320,
                 10240},
        TrimCase{"NoStartTrim", speech_in_frames(20000, 320, 10, 20), 16000, false, true, 0, 10240},
        TrimCase{"NoEndTrimKeepsTheTail", speech_in_frames(20000, 320, 10, 20), 16000, true, false,
                 320, 20000},
        TrimCase{"SpeechInFrameZero", speech_in_frames(20000, 320, 0, 1), 16000, true, true, 0,
                 640 + 3520},
        TrimCase{"SpeechInTheLastShortFrame", speech_in_frames(20000, 320, 62, 62), 16000, true,
                 true, 19840 - 2880, 20000},
        // Silent frames between voiced ones are never cut.
        TrimCase{"GapsStay",
                 [] {
                   auto s = speech_in_frames(20000, 320, 10, 10);
                   auto t = speech_in_frames(20000, 320, 40, 40);
                   for (std::size_t i = 0; i < s.size(); ++i)
                     s[i] = static_cast<std::int16_t>(s[i] + t[i]);
                   return s;
                 }(),
                 16000, true, true, 320, 13120 + 3520},
        // One short frame of 100 samples: kept whole when loud, dropped when quiet.
        TrimCase{"ShortLoudInput", std::vector<std::int16_t>(100, 500), 16000, true, true, 0, 100},
        TrimCase{"ShortQuietInput", std::vector<std::int16_t>(100, 50), 16000, true, true, 0, 0},
        // Frames are at least 160 samples: 160 at 8 kHz, 960 at 48 kHz.
        TrimCase{"EightKilohertzFrames", speech_in_frames(8000, 160, 20, 20), 8000, true, true,
                 3200 - 1440, 3360 + 1760},
        TrimCase{"FortyEightKilohertzFrames", speech_in_frames(48000, 960, 20, 20), 48000, true,
                 true, 19200 - 8640, 20160 + 10560}),
    [](const auto& info) { return std::string(info.param.name); });

// A second of speech-like sound: two partials under a syllable-rate envelope.
std::vector<std::int16_t> speech_like(std::size_t length, std::uint32_t rate) {
  std::vector<std::int16_t> samples(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
    const double tone = 0.6 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 660 * t);
    samples[i] = static_cast<std::int16_t>(12000 * envelope * tone);
  }
  return samples;
}

struct Decoded {
  long rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
};

Decoded decode_mp3(const std::vector<std::uint8_t>& bytes) {
  Decoded out;
  mpg123_init();
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (!handle) return out;
  mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET, 0.0);
  mpg123_open_feed(handle);
  mpg123_feed(handle, bytes.data(), bytes.size());
  std::vector<unsigned char> block(16384);
  for (;;) {
    std::size_t got = 0;
    const int rc = mpg123_read(handle, block.data(), block.size(), &got);
    if (rc == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(handle, &out.rate, &out.channels, &encoding);
    }
    const auto* pcm = reinterpret_cast<const std::int16_t*>(block.data());
    out.samples.insert(out.samples.end(), pcm, pcm + got / 2);
    if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(handle);
  return out;
}

// The best normalized correlation of `decoded` against `input` over the decoder's delay.
double best_correlation(const std::vector<std::int16_t>& input,
                        const std::vector<std::int16_t>& decoded) {
  double best = 0;
  for (std::size_t lag = 0; lag < 3000 && lag < decoded.size(); ++lag) {
    double dot = 0, in_energy = 0, out_energy = 0;
    for (std::size_t i = 0; i < input.size() && i + lag < decoded.size(); ++i) {
      dot += double(input[i]) * decoded[i + lag];
      in_energy += double(input[i]) * input[i];
      out_energy += double(decoded[i + lag]) * decoded[i + lag];
    }
    if (in_energy > 0 && out_energy > 0)
      best = std::max(best, dot / std::sqrt(in_energy * out_energy));
  }
  return best;
}

TEST(EncodeUploadAudio, Mp3RoundTrip) {
  const auto input = speech_like(32000, 16000);  // 2 s
  testing::internal::CaptureStderr();
  auto encoded = encode_upload_audio(input, 16000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ(encoded->file_name, "audio.mp3");
  EXPECT_EQ(encoded->mime, "audio/mpeg");
  // 64 kbit/s for 2 s is about 16 kB.
  EXPECT_GT(encoded->bytes.size(), 12000u);
  EXPECT_LT(encoded->bytes.size(), 20000u);

  const Decoded decoded = decode_mp3(encoded->bytes);
  EXPECT_EQ(decoded.rate, 16000);
  EXPECT_EQ(decoded.channels, 1);
  const double seconds = static_cast<double>(decoded.samples.size()) / 16000.0;
  EXPECT_NEAR(seconds, 2.0, 0.15);
  EXPECT_GT(best_correlation(input, decoded.samples), 0.95);
}

// A LAME table that forwards to the library except for one scripted failure, and counts calls.
struct LameScript {
  enum class Step {
    None,
    Init,
    Channels,
    Rate,
    Bitrate,
    Quality,
    Tag,
    Params,
    Encode,
    Flush,
    Empty
  };
  static inline Step failing = Step::None;
  static inline int code = 0;
  static inline int closes = 0;
  static inline std::vector<std::pair<int, int>> encode_calls;  // samples, room

  static LameCalls calls() {
    return {
        [] { return failing == Step::Init ? nullptr : lame_init(); },
        [](lame_t l, int v) {
          return failing == Step::Channels ? code : lame_set_num_channels(l, v);
        },
        [](lame_t l, int v) { return failing == Step::Rate ? code : lame_set_in_samplerate(l, v); },
        [](lame_t l, int v) { return failing == Step::Bitrate ? code : lame_set_brate(l, v); },
        [](lame_t l, int v) { return failing == Step::Quality ? code : lame_set_quality(l, v); },
        [](lame_t l, int v) { return failing == Step::Tag ? code : lame_set_bWriteVbrTag(l, v); },
        [](lame_t l) { return failing == Step::Params ? code : lame_init_params(l); },
        [](lame_t l, const short* left, const short* right, int n, unsigned char* out, int room) {
          encode_calls.emplace_back(n, room);
          if (failing == Step::Encode) return code;
          if (failing == Step::Empty) return 0;
          return lame_encode_buffer(l, left, right, n, out, room);
        },
        [](lame_t l, unsigned char* out, int room) {
          if (failing == Step::Flush) return code;
          if (failing == Step::Empty) return 0;
          return lame_encode_flush(l, out, room);
        },
        [](lame_t l) {
          ++closes;
          return lame_close(l);
        },
    };
  }
};

struct FallbackCase {
  const char* name;
  LameScript::Step step;
  int code;
  const char* reason;

  friend void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }
};

class Mp3Fallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(Mp3Fallback, SendsWavAndLogsTheReason) {
  const auto& c = GetParam();
  LameScript::failing = c.step;
  LameScript::code = c.code;
  LameScript::closes = 0;
  const auto input = speech_like(4000, 16000);

  testing::internal::CaptureStderr();
  auto encoded = encode_upload_audio_with(LameScript::calls(), input, 16000);
  const std::string log = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ(encoded->file_name, "audio.wav");
  EXPECT_EQ(encoded->mime, "audio/wav");
  EXPECT_EQ(encoded->bytes, *encode_wav(input, 16000));
  EXPECT_EQ(log,
            std::string("Velmora Ondrel MP3 encode failed (") + c.reason + "); uploading WAV\n");
  // The encoder is closed exactly once whenever it was created.
  EXPECT_EQ(LameScript::closes, c.step == LameScript::Step::Init ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Mp3Fallback,
    testing::Values(
        FallbackCase{"NoEncoder", LameScript::Step::Init, 0, "MP3 encoder init failed"},
        FallbackCase{"Channels", LameScript::Step::Channels, -1, "MP3 channels: Generic"},
        FallbackCase{"Rate", LameScript::Step::Rate, -12, "MP3 sample rate: BadSampleFreq"},
        FallbackCase{"Bitrate", LameScript::Step::Bitrate, -11, "MP3 bitrate: BadBRate"},
        FallbackCase{"Quality", LameScript::Step::Quality, -10, "MP3 quality: NoMem"},
        FallbackCase{"TagFrame", LameScript::Step::Tag, -1, "MP3 tag frame: Generic"},
        FallbackCase{"Build", LameScript::Step::Params, -13, "MP3 build: InternalError"},
        FallbackCase{"BuildOther", LameScript::Step::Params, -7, "MP3 build: Other(-7)"},
        FallbackCase{"EncodeBuffer", LameScript::Step::Encode, -1, "MP3 encode: BufferTooSmall"},
        FallbackCase{"EncodeMemory", LameScript::Step::Encode, -2, "MP3 encode: NoMem"},
        FallbackCase{"EncodePsycho", LameScript::Step::Encode, -4, "MP3 encode: PsychoAcoustic"},
        FallbackCase{"EncodeOther", LameScript::Step::Encode, -9, "MP3 encode: Other(-9)"},
        FallbackCase{"Flush", LameScript::Step::Flush, -3, "MP3 flush: InvalidState"},
        FallbackCase{"Empty", LameScript::Step::Empty, 0, "MP3 encoder produced empty output"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeUploadAudio, FeedsChunksOf8192WithWorstCaseRoom) {
  LameScript::failing = LameScript::Step::None;
  LameScript::encode_calls.clear();
  const auto input = speech_like(20000, 16000);
  auto encoded = encode_upload_audio_with(LameScript::calls(), input, 16000);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->file_name, "audio.mp3");
  ASSERT_EQ(LameScript::encode_calls.size(), 3u);
  const int sizes[] = {8192, 8192, 3616};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [n, room] = LameScript::encode_calls[i];
    EXPECT_EQ(n, sizes[i]);
    EXPECT_GE(room, n + (n + 3) / 4 + 7200);
  }
}

// --- the whole input in the file, as another decoder hears it ---

// `mpg123 -s` decodes to raw 16-bit samples on its own; without a tag frame it keeps the
// encoder's and decoder's delay in front (576 + 529 samples at 16 kHz) and the padding behind.
std::vector<std::int16_t> decode_with_mpg123(const std::vector<std::uint8_t>& mp3) {
  test::TempDir dir;
  const std::string path = (dir / "take.mp3").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
  auto child = test::ChildProcess::start({"mpg123", "-q", "-s", path});
  if (!child) {
    ADD_FAILURE() << "mpg123 cannot be started (scripts/packages.txt installs it)";
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::optional<std::string> raw = child->read_all(deadline);
  EXPECT_EQ(child->wait(deadline), 0);
  if (!raw) return {};
  std::vector<std::int16_t> samples(raw->size() / 2);
  std::memcpy(samples.data(), raw->data(), samples.size() * 2);
  return samples;
}

// The first and last sample louder than `level`.
std::pair<std::size_t, std::size_t> loud_span(const std::vector<std::int16_t>& samples, int level) {
  std::size_t first = samples.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) <= level) continue;
    first = std::min(first, i);
    last = i;
  }
  return {first, last};
}

// A take released right after its last word keeps the end of that word: every input sample is
// in the file, and nothing but the codec's own delay comes before the first.
TEST(EncodeUploadAudio, TheWholeInputIsInTheFile) {
  constexpr std::size_t kCodecDelay = 576 + 529;
  for (const std::size_t length : {3200u, 16000u, 16001u, 32000u, 40960u, 57344u}) {
    SCOPED_TRACE(length);
    const std::vector<std::int16_t> input = test::tone_samples(length / 16000.0, 440.0);
    ASSERT_EQ(input.size(), length);
    const auto encoded = encode_upload_audio(input, 16000);
    ASSERT_TRUE(encoded && encoded->file_name == "audio.mp3");
    const std::vector<std::int16_t> decoded = decode_with_mpg123(encoded->bytes);
    const auto [in_first, in_last] = loud_span(input, 6000);
    const auto [out_first, out_last] = loud_span(decoded, 6000);
    ASSERT_LT(out_first, decoded.size());
    // No silent tag frame in front: the tone starts after the codec's delay, not a frame later.
    EXPECT_LE(out_first, kCodecDelay + in_first + 8);
    // The last loud sample of the input is there, as far behind the first as in the input.
    EXPECT_GE(out_last - out_first + 8, in_last - in_first);
    EXPECT_GE(decoded.size(), kCodecDelay + length);
  }
}

}  // namespace
}  // namespace vo
