// The in-memory WAV writer: exact bytes of the canonical 44-byte header and the data.

#include <gtest/gtest.h>

#include "speech/upload/wav.h"

namespace vo {
namespace {

TEST(EncodeWav, ExactBytes) {
  const std::vector<std::int16_t> samples{1, -2, 32767, -32768};
  auto wav = encode_wav(samples, 16000);
  ASSERT_TRUE(wav) << wav.error();
  const std::vector<std::uint8_t> expected{
      'R',  'I',  'F',  'F',  44,   0,    0,    0,                 // RIFF size: 36 + 8 data bytes
      'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ', 16, 0, 0, 0,  // fmt chunk of 16 bytes
      1,    0,    1,    0,                                         // PCM, one channel
      0x80, 0x3e, 0,    0,                                         // 16000 Hz
      0x00, 0x7d, 0,    0,                                         // 32000 bytes per second
      2,    0,    16,   0,                                         // block align 2, 16 bits
      'd',  'a',  't',  'a',  8,    0,    0,    0,                 // data size
      0x01, 0x00, 0xfe, 0xff, 0xff, 0x7f, 0x00, 0x80};
  EXPECT_EQ(*wav, expected);
}

TEST(EncodeWav, NoSamplesGiveTheBareHeader) {
  auto wav = encode_wav({}, 48000);
  ASSERT_TRUE(wav) << wav.error();
  ASSERT_EQ(wav->size(), 44u);
  EXPECT_EQ(std::vector<std::uint8_t>(wav->begin() + 4, wav->begin() + 8),
            (std::vector<std::uint8_t>{36, 0, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(wav->begin() + 24, wav->begin() + 32),
            (std::vector<std::uint8_t>{0x80, 0xbb, 0, 0, 0x00, 0x77, 0x01, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(wav->begin() + 40, wav->end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(EncodeWav, RateWhoseByteRateDoesNotFitFails) {
  auto wav = encode_wav(std::vector<std::int16_t>{1}, 0x80000000u);
  ASSERT_FALSE(wav);
  EXPECT_TRUE(wav.error().starts_with("WAV writer: ")) << wav.error();
}

}  // namespace
}  // namespace vo
