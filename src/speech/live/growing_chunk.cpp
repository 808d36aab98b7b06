/*
 * Encodes a chunk's upload piece by piece while its samples arrive, then completes or redoes that
 * work once the trimmed audio is known. Each add resamples new samples onto pcm_, judges the
 * frames they complete and feeds the encoder as far as the last voiced frame makes certain. encode
 * compares the fed stretch with its input, then appends the remainder or starts over. judge_frames
 * and feed_encoder rely on add holding the lock and must not take it themselves.
 */
#include "speech/live/growing_chunk.h"

#include <algorithm>

namespace vo {

GrowingChunk::GrowingChunk(std::uint64_t start, std::uint32_t rate)
    : start_(start), rate_(rate), trim_start_(start == 0), resampler_(rate) {}

std::uint64_t GrowingChunk::taken() const {
  std::lock_guard guard(lock_);
  return taken_;
}

std::size_t GrowingChunk::samples_encoded_early() const {
  std::lock_guard guard(lock_);
  return fed_;
}

void GrowingChunk::add(std::uint64_t from, std::span<const float> samples) {
  std::lock_guard guard(lock_);
  if (encoded_ || !early_encoding_ok_) return;
  if (from > taken_) {
    early_encoding_ok_ = false;
    return;
  }
  // Overlap is cut off the front: with 1000 samples taken, a piece of 480 from offset 800 has 200
  // known ones and adds 280.
  const std::uint64_t known = taken_ - from;
  if (known >= samples.size()) return;
  samples = samples.subspan(static_cast<std::size_t>(known));
  taken_ += samples.size();
  resampler_.push(samples, pcm_);
  judge_frames();
  feed_encoder();
}

void GrowingChunk::judge_frames() {
  const std::size_t frame = silence_frame_length(kUploadRate);
  const std::span<const std::int16_t> pcm(pcm_);
  // An incomplete frame at the end of pcm_ waits for later samples, so each frame is judged once,
  // on its full length.
  while ((frames_judged_ + 1) * frame <= pcm.size()) {
    if (is_voiced_frame(pcm.subspan(frames_judged_ * frame, frame))) {
      if (!first_voiced_) first_voiced_ = frames_judged_;
      last_voiced_ = frames_judged_;
    }
    ++frames_judged_;
  }
}

void GrowingChunk::feed_encoder() {
  if (!last_voiced_) return;  // nothing is certain to be sent yet
  const std::size_t frame = silence_frame_length(kUploadRate);
  if (!upload_start_) {
    const std::size_t voiced_start = *first_voiced_ * frame;
    const std::size_t lead = lead_margin_samples(kUploadRate);
    upload_start_ = trim_start_ && voiced_start > lead ? voiced_start - lead : 0;
  }
  // Whatever comes later, the trimmed audio runs at least this far: the last voiced frame only
  // moves on, and a regular chunk keeps everything.
  const std::size_t certain_end =
      std::min(pcm_.size(), (*last_voiced_ + 1) * frame + tail_margin_samples(kUploadRate));
  const std::size_t fed_end = *upload_start_ + fed_;
  if (certain_end <= fed_end) return;
  if (!mp3_) {
    mp3_ = std::make_unique<Mp3Stream>();
    if (!mp3_->open(kUploadRate)) {
      early_encoding_ok_ = false;
      return;
    }
  }
  const std::span<const std::int16_t> more(pcm_.data() + fed_end, certain_end - fed_end);
  if (!mp3_->append(more)) {
    early_encoding_ok_ = false;
    return;
  }
  // Counted only after a successful append, so the next call continues exactly where the encoder
  // stopped.
  fed_ += more.size();
}

std::size_t GrowingChunk::samples_encoded_at_end() const {
  std::lock_guard guard(lock_);
  return encoded_at_end_;
}

Result<EncodedAudio> GrowingChunk::encode(std::span<const std::int16_t> trimmed) {
  std::lock_guard guard(lock_);
  encoded_ = true;
  // The size test must precede the comparison, which would otherwise read past the end of a
  // shorter trimmed.
  const bool fed_a_start = early_encoding_ok_ && mp3_ && upload_start_ && fed_ <= trimmed.size() &&
                           std::equal(trimmed.begin(), trimmed.begin() + static_cast<long>(fed_),
                                      pcm_.begin() + static_cast<long>(*upload_start_));
  if (!fed_a_start) {
    mp3_.reset();
    encoded_at_end_ = trimmed.size();
    return encode_upload_audio(trimmed, kUploadRate);
  }
  // Moving the encoder out leaves mp3_ null, so a further call would encode its input whole.
  std::unique_ptr<Mp3Stream> mp3 = std::move(mp3_);
  encoded_at_end_ = trimmed.size() - fed_;
  Result<std::vector<std::uint8_t>> bytes = [&]() -> Result<std::vector<std::uint8_t>> {
    if (Status appended = mp3->append(trimmed.subspan(fed_)); !appended) {
      return fail(appended.error());
    }
    return mp3->finish();
  }();
  return mp3_or_wav_upload(std::move(bytes), trimmed, kUploadRate);
}

}  // namespace vo
