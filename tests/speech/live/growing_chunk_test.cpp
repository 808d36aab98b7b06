// A chunk encoded while it grows sends exactly the bytes that encoding its trimmed audio at once
// gives, for regular chunks and tails of many lengths, cut points and pauses; and the early
// encoding really is most of the work.

#include "speech/live/growing_chunk.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "speech/capture/recorder.h"
#include "speech/scripted_transcriber.h"
#include "speech/upload/mp3_stream.h"
#include "speech/upload/upload_audio.h"

namespace vo {
namespace {

constexpr std::uint32_t k48k = 48000;
constexpr std::size_t kPumpPiece = k48k * 180 / 1000;

// The trimmed audio of a chunk as the chunk task computes it.
std::vector<std::int16_t> trimmed_chunk(const std::vector<float>& samples, std::uint32_t rate,
                                        bool trim_start, bool trim_end) {
  return trim_silence(resample_to_16k(samples, rate), 16000, trim_start, trim_end);
}

// Speech-like stretches with pauses of several lengths, some below and some above 220 ms.
std::vector<float> dictation(double seconds, std::uint32_t rate, std::mt19937& random) {
  std::uniform_real_distribution<double> talk(0.2, 1.5);
  std::uniform_real_distribution<double> pause(0.05, 1.2);
  std::uniform_real_distribution<double> pitch(180, 700);
  std::vector<float> out = test::silence(pause(random), rate);
  while (static_cast<double>(out.size()) < seconds * rate) {
    out = test::concat(std::move(out), test::tone(talk(random), rate, pitch(random)));
    out = test::concat(std::move(out), test::silence(pause(random), rate));
  }
  out.resize(static_cast<std::size_t>(seconds * rate));
  return out;
}

struct Grown {
  Result<EncodedAudio> encoded;
  std::size_t early = 0;
};

// Feeds `samples` in pump-sized pieces, then encodes its trimmed audio.
Grown grow_and_encode(const std::vector<float>& samples, std::uint64_t start, std::uint32_t rate,
                      bool trim_end) {
  GrowingChunk chunk(start, rate);
  for (std::size_t at = 0; at < samples.size(); at += kPumpPiece) {
    const std::size_t n = std::min(kPumpPiece, samples.size() - at);
    chunk.add(at, std::span(samples).subspan(at, n));
  }
  EXPECT_EQ(chunk.taken(), samples.size());
  const std::vector<std::int16_t> trimmed = trimmed_chunk(samples, rate, start == 0, trim_end);
  const std::size_t early = chunk.samples_encoded_early();
  return {chunk.encode(trimmed), early};
}

TEST(GrowingChunk, SendsTheBytesOfEncodingAtOnce) {
  std::mt19937 random(42);
  for (int take = 0; take < 24; ++take) {
    const double seconds = 0.4 + take * 0.35;
    const std::vector<float> samples = dictation(seconds, k48k, random);
    const std::uint64_t start = take % 3 == 0 ? 0 : 123456;
    const bool trim_end = take % 2 == 0;
    SCOPED_TRACE(testing::Message()
                 << seconds << " s, start " << start << ", trim end " << trim_end);
    const std::vector<std::int16_t> trimmed = trimmed_chunk(samples, k48k, start == 0, trim_end);
    if (trimmed.size() < 1600) continue;
    const Grown grown = grow_and_encode(samples, start, k48k, trim_end);
    const Result<EncodedAudio> at_once = encode_upload_audio(trimmed, 16000);
    ASSERT_TRUE(grown.encoded && at_once);
    EXPECT_EQ(grown.encoded->file_name, "audio.mp3");
    EXPECT_EQ(grown.encoded->bytes, at_once->bytes);
  }
}

// A full 8.3 s chunk of continuous speech: nearly all of it is encoded before the end.
TEST(GrowingChunk, EncodesMostOfALongChunkEarly) {
  const std::vector<float> samples = test::tone(8.3, k48k, 300.0);
  for (const bool trim_end : {true, false}) {
    const Grown grown = grow_and_encode(samples, 384000, k48k, trim_end);
    ASSERT_TRUE(grown.encoded);
    // All but the last pump piece and the part of a block that waits for more samples.
    EXPECT_GE(grown.early, 8.3 * 16000 - 8192 - kPumpPiece / 3);
  }
}

// Other microphone rates, with pieces of uneven sizes.
TEST(GrowingChunk, UnevenPiecesAtOtherRates) {
  std::mt19937 random(9);
  for (const std::uint32_t rate : {44100u, 16000u, 22050u}) {
    const std::vector<float> samples = dictation(5.0, rate, random);
    GrowingChunk chunk(0, rate);
    std::uniform_int_distribution<std::size_t> piece(1, rate / 2);
    for (std::size_t at = 0; at < samples.size();) {
      const std::size_t n = std::min(piece(random), samples.size() - at);
      // Sometimes a piece that overlaps what the chunk already has.
      const std::size_t back = at > 100 && n % 3 == 0 ? 100 : 0;
      chunk.add(at - back, std::span(samples).subspan(at - back, n + back));
      at += n;
    }
    const std::vector<std::int16_t> trimmed = trimmed_chunk(samples, rate, true, true);
    const Result<EncodedAudio> grown = chunk.encode(trimmed);
    const Result<EncodedAudio> at_once = encode_upload_audio(trimmed, 16000);
    ASSERT_TRUE(grown && at_once);
    EXPECT_EQ(grown->bytes, at_once->bytes) << rate;
  }
}

// Audio other than what was fed, or a piece that left a gap: the whole is encoded at once.
TEST(GrowingChunk, FallsBackWhenWhatWasFedDoesNotStartTheUpload) {
  const std::vector<float> samples = test::tone(3.0, k48k, 440.0);
  GrowingChunk other(48000, k48k);
  other.add(0, samples);
  ASSERT_GT(other.samples_encoded_early(), 0u);
  const std::vector<std::int16_t> different =
      trimmed_chunk(test::tone(3.0, k48k, 660.0), k48k, false, true);
  EXPECT_EQ(other.encode(different)->bytes, encode_upload_audio(different, 16000)->bytes);

  GrowingChunk gap(48000, k48k);
  gap.add(0, std::span(samples).first(48000));
  gap.add(60000, std::span(samples).subspan(60000));
  const std::vector<std::int16_t> trimmed = trimmed_chunk(samples, k48k, false, true);
  EXPECT_EQ(gap.encode(trimmed)->bytes, encode_upload_audio(trimmed, 16000)->bytes);
  // Once encoded, later pieces are ignored.
  gap.add(gap.taken(), samples);
  EXPECT_EQ(gap.taken(), 48000u);
}

// Pieces in any sizes give the stream the same blocks, so the same file.
TEST(Mp3Stream, PiecesGiveTheBytesOfOneAppend) {
  std::mt19937 random(3);
  const std::vector<float> tone = test::tone(4.1, 16000, 523.0);
  const std::vector<std::int16_t> pcm = resample_to_16k(tone, 16000);
  const auto at_once = encode_upload_audio(pcm, 16000);
  ASSERT_TRUE(at_once);
  for (const std::size_t largest : {1u, 1000u, 8192u, 30000u}) {
    Mp3Stream stream;
    ASSERT_TRUE(stream.open(16000));
    std::uniform_int_distribution<std::size_t> piece(0, largest);
    for (std::size_t at = 0; at < pcm.size();) {
      const std::size_t n = std::min(piece(random), pcm.size() - at);
      ASSERT_TRUE(stream.append(std::span(pcm).subspan(at, n)));
      at += n;
    }
    EXPECT_EQ(stream.samples_in(), pcm.size());
    auto bytes = stream.finish();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, at_once->bytes) << largest;
  }
}

}  // namespace
}  // namespace vo
