/*
 * Turns 16-bit mono samples into MP3 bytes through a table of LAME functions. The order is open,
 * then append as often as samples arrive, then finish once. append gathers samples in pending_
 * until a block is full, and encode_block adds each block's output to out_, with used_ marking how
 * much of it is real. The first error lands in failure_, which both append and finish check before
 * touching the encoder.
 */
#include "speech/upload/mp3_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace vo {
namespace {

constexpr int kBitrateKbps = 64;
constexpr int kQuality = 0;
constexpr std::size_t kBlockSamples = 8192;
// LAME's worst case output for n samples is 1.25 n + 7200 bytes.
constexpr std::size_t kLameSlack = 7200;

constexpr std::string_view kInitFailed = "MP3 encoder init failed";
constexpr std::string_view kEmptyOutput = "MP3 encoder produced empty output";

// The kind of a failed settings call (channels, rate, bitrate, quality, tag, init_params).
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

}  // namespace

// Only a reference to the table is kept, so the table must outlive the stream: the destructor may
// still call through it.
Mp3Stream::Mp3Stream(const LameCalls& lame) : lame_(lame) {}

Mp3Stream::~Mp3Stream() {
  close();
}

// Clearing the handle makes a repeated call harmless: finish closes the encoder, and the
// destructor then comes here again.
void Mp3Stream::close() {
  if (encoder_ != nullptr) lame_.close(encoder_);
  encoder_ = nullptr;
}

Status Mp3Stream::open(std::uint32_t rate) {
  encoder_ = lame_.init();
  if (encoder_ == nullptr) {
    failure_ = std::string(kInitFailed);
    return fail(*failure_);
  }
  // A rate above 2147483647 would turn negative in the cast, so it is capped first.
  const int in_rate =
      static_cast<int>(std::min<std::uint32_t>(rate, std::numeric_limits<int>::max()));
  // Only negative codes count as failures. The returned bool drives the && chain below, which ends
  // with init_params because that call applies the settings made before it.
  const auto setup = [&](int rc, std::string_view step) {
    if (rc < 0 && !failure_) failure_ = fmt::format("MP3 {}: {}", step, setup_error_name(rc));
    return !failure_;
  };
  // Each step runs only while the ones before it succeeded. No tag frame: one that nobody fills
  // in decodes as a frame of silence in front of the speech.
  setup(lame_.set_num_channels(encoder_, 1), "channels") &&
      setup(lame_.set_in_samplerate(encoder_, in_rate), "sample rate") &&
      setup(lame_.set_brate(encoder_, kBitrateKbps), "bitrate") &&
      setup(lame_.set_quality(encoder_, kQuality), "quality") &&
      setup(lame_.set_write_vbr_tag(encoder_, 0), "tag frame") &&
      setup(lame_.init_params(encoder_), "build");
  if (failure_) return fail(*failure_);
  return {};
}

Status Mp3Stream::encode_block(std::span<const std::int16_t> block) {
  const std::size_t n = block.size();
  // The quarter is rounded up: a full block needs 8192 + 2048 + 7200 = 17440 bytes.
  const std::size_t needed = n + (n + 3) / 4 + kLameSlack;
  // The vector's size is the room offered to LAME, not the length of the MP3; bytes past used_ are
  // scratch until finish cuts them off.
  if (out_.size() - used_ < needed) out_.resize(used_ + needed);
  const int rc = lame_.encode_buffer(encoder_, block.data(), nullptr, static_cast<int>(n),
                                     out_.data() + used_, static_cast<int>(out_.size() - used_));
  if (rc < 0) {
    failure_ = fmt::format("MP3 encode: {}", encode_error_name(rc));
    return fail(*failure_);
  }
  // The code is the number of bytes written, which may be zero while LAME is still buffering
  // input.
  used_ += static_cast<std::size_t>(rc);
  return {};
}

Status Mp3Stream::append(std::span<const std::int16_t> samples) {
  if (failure_) return fail(*failure_);
  if (encoder_ == nullptr) return fail(std::string(kInitFailed));
  samples_in_ += samples.size();
  if (!pending_.empty()) {
    // With 5000 samples pending and 6000 arriving, 3192 complete the block and 2808 go on to the
    // code below.
    const std::size_t take = std::min(kBlockSamples - pending_.size(), samples.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<long>(take));
    samples = samples.subspan(take);
    // Leaving here keeps the partial block; the assign at the end would replace it with the now
    // empty span.
    if (pending_.size() < kBlockSamples) return {};
    if (Status status = encode_block(pending_); !status) return status;
    pending_.clear();
  }
  // Whole blocks are encoded straight from the caller's memory, without a copy through pending_.
  while (samples.size() >= kBlockSamples) {
    if (Status status = encode_block(samples.first(kBlockSamples)); !status) return status;
    samples = samples.subspan(kBlockSamples);
  }
  // pending_ is empty at this point, so nothing is lost, and the copy lets the caller reuse its
  // buffer.
  pending_.assign(samples.begin(), samples.end());
  return {};
}

Result<std::vector<std::uint8_t>> Mp3Stream::finish() {
  if (failure_) {
    close();
    return fail(*failure_);
  }
  if (encoder_ == nullptr) return fail(std::string(kInitFailed));
  if (!pending_.empty()) {
    if (Status status = encode_block(pending_); !status) {
      close();
      return fail(status.error());
    }
    pending_.clear();
  }
  if (out_.size() - used_ < kLameSlack) out_.resize(used_ + kLameSlack);
  const int rc =
      lame_.encode_flush(encoder_, out_.data() + used_, static_cast<int>(out_.size() - used_));
  // Closing before the code is checked releases the encoder on success and failure alike.
  close();
  if (rc < 0) {
    failure_ = fmt::format("MP3 flush: {}", encode_error_name(rc));
    return fail(*failure_);
  }
  used_ += static_cast<std::size_t>(rc);
  out_.resize(used_);
  if (out_.empty()) {
    failure_ = std::string(kEmptyOutput);
    return fail(*failure_);
  }
  return std::move(out_);
}

}  // namespace vo
