#pragma once
// One MP3 upload file made while its samples come in (mono, 64 kbps CBR, quality 0, no tag frame).
// LAME always gets the same calls, whatever pieces the samples come in: the setup, one
// `encode_buffer` per 8192 samples counted from the first, the rest at `finish`, and one flush.
// So a stream fed bit by bit gives the same bytes as one fed everything at once.
//
// Not thread-safe: one owner at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "speech/upload/lame_calls.h"

namespace vo {

class Mp3Stream {
 public:
  explicit Mp3Stream(const LameCalls& lame = real_lame_calls());
  ~Mp3Stream();
  Mp3Stream(const Mp3Stream&) = delete;
  Mp3Stream& operator=(const Mp3Stream&) = delete;

  // Creates and sets up the encoder for `rate`. The failure texts are those of the MP3 attempt
  // ("MP3 encoder init failed", "MP3 channels: Generic", ...).
  Status open(std::uint32_t rate);
  // Encodes every whole block of 8192 samples now and keeps the rest for later. After a failure
  // every later call fails with the same text.
  Status append(std::span<const std::int16_t> samples);
  // The samples appended so far.
  std::size_t samples_in() const { return samples_in_; }
  // Encodes what is left, flushes the encoder (the last frame padded with silence, so that the
  // file holds every sample) and returns the file; no bytes at all is the failure "MP3 encoder
  // produced empty output". The encoder is closed afterwards.
  Result<std::vector<std::uint8_t>> finish();

 private:
  Status encode_block(std::span<const std::int16_t> block);
  void close();

  const LameCalls& lame_;
  lame_t encoder_ = nullptr;
  std::vector<std::int16_t> pending_;  // fewer than one block
  std::vector<std::uint8_t> out_;
  std::size_t used_ = 0;
  std::size_t samples_in_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace vo
