#pragma once
// The chunk after the last cut, encoded while the user still speaks. The pump hands it each new
// piece of the recording; it resamples what is final, judges the complete 20 ms frames as the
// silence trim does, and gives the MP3 encoder every sample that the upload will hold whether the
// chunk ends as a regular chunk (cut at 8 s) or as the tail at the stop: from where the trim
// will start up to 220 ms after the last voiced frame so far. At the end only the rest is encoded
// and the encoder flushed, instead of the whole chunk.
//
// The result never depends on this: `encode` checks that what was fed is exactly the start of the
// trimmed audio the chunk task computed, and otherwise encodes that audio at once; both ways give
// the same bytes (the encoder gets the same calls either way).
//
// The pump adds and the chunk task encodes, on two threads; at a stop both may run at once. Each
// call holds the chunk's own lock for its resampling and encoding work (milliseconds), never for a
// wait.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"
#include "speech/capture/streaming_resample.h"
#include "speech/upload/mp3_stream.h"
#include "speech/upload/upload_audio.h"

namespace vo {

class GrowingChunk {
 public:
  // The chunk whose first sample is sample `start` of the recording, at the microphone's `rate`.
  // The first chunk (start 0) has its leading silence trimmed.
  GrowingChunk(std::uint64_t start, std::uint32_t rate);
  GrowingChunk(const GrowingChunk&) = delete;
  GrowingChunk& operator=(const GrowingChunk&) = delete;

  std::uint64_t start() const { return start_; }
  std::uint32_t sample_rate() const { return rate_; }
  // How many of the chunk's samples it has taken; the next piece starts there.
  std::uint64_t taken() const;
  // How many samples of the upload the early encoding has been given so far.
  std::size_t samples_encoded_early() const;
  // How many samples `encode` itself gave the encoder: the rest after the early encoding, or the
  // whole upload when it had to encode it at once; 0 before `encode`.
  std::size_t samples_encoded_at_end() const;

  // Takes the chunk's samples from offset `from` on (offsets count from the chunk's start);
  // samples it already has are skipped. A piece that would leave a gap stops the early encoding.
  // Ignored once the chunk has been encoded.
  void add(std::uint64_t from, std::span<const float> samples);

  // The upload file of `trimmed`, the chunk's trimmed 16 kHz audio: the same as
  // encode_upload_audio(trimmed, 16000), with only the rest left to encode when the early
  // encoding fed a start of exactly these samples. Ends the chunk's encoding.
  Result<EncodedAudio> encode(std::span<const std::int16_t> trimmed);

 private:
  void judge_frames();
  void feed_encoder();

  const std::uint64_t start_;
  const std::uint32_t rate_;
  const bool trim_start_;

  mutable std::mutex lock_;
  StreamingResampler resampler_;
  std::uint64_t taken_ = 0;
  std::vector<std::int16_t> pcm_;  // the final 16 kHz samples so far
  std::size_t frames_judged_ = 0;
  std::optional<std::size_t> first_voiced_;
  std::optional<std::size_t> last_voiced_;
  std::optional<std::size_t> upload_start_;  // in pcm_, once the first voiced frame is known
  std::size_t fed_ = 0;                      // samples from upload_start_ on given to mp3_
  std::size_t encoded_at_end_ = 0;
  std::unique_ptr<Mp3Stream> mp3_;
  bool early_encoding_ok_ = true;
  bool encoded_ = false;
};

}  // namespace vo
