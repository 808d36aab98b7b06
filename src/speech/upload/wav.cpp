/*
 * Builds a complete WAV file in one byte vector. begin_file checks the rate and writes the header
 * with its two size fields at zero, encode_wav appends the samples, and patch_u32 then fills in
 * the sizes once the length is known. The helpers split values by shifting, so the bytes come out
 * little-endian on any host.
 */
#include "speech/upload/wav.h"

#include <fmt/format.h>

#include <limits>
#include <string_view>

namespace vo {
namespace {

constexpr std::string_view kWriterError = "WAV writer: {}";
constexpr std::string_view kSampleError = "WAV sample: {}";
constexpr std::string_view kFinalizeError = "WAV finalize: {}";

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr std::size_t kHeaderSize = 44;
// Everything in the RIFF chunk before the samples: "WAVE", the fmt chunk and the data chunk head.
constexpr std::uint32_t kRiffOverhead = 36;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Overwrites four bytes that must already exist; it does not grow the vector.
void patch_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_tag(std::vector<std::uint8_t>& out, std::string_view tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}

// Writes the header with zero sizes; finishing fills them in.
Status begin_file(std::vector<std::uint8_t>& out, std::uint32_t rate) {
  // Computed in 64 bits so that the check sees the true product: 16000 Hz gives 32000, and rates
  // above 2147483647 are refused.
  const std::uint64_t byte_rate = std::uint64_t{rate} * kBlockAlign;
  if (byte_rate > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format(kWriterError, fmt::format("sample rate {} Hz is too high", rate)));
  }
  put_tag(out, "RIFF");
  put_u32(out, 0);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  // The size of the fmt fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  put_u32(out, 16);
  put_u16(out, kFormatPcm);
  put_u16(out, kChannels);
  put_u32(out, rate);
  put_u32(out, static_cast<std::uint32_t>(byte_rate));
  put_u16(out, kBlockAlign);
  put_u16(out, kBitsPerSample);
  put_tag(out, "data");
  put_u32(out, 0);
  return ok();
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_wav(std::span<const std::int16_t> samples,
                                             std::uint32_t rate) {
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + samples.size() * kBlockAlign);
  if (auto begun = begin_file(out, rate); !begun) return fail(begun.error());

  // The data chunk's size field is 32 bits wide, and so is the RIFF size that adds 36 to it.
  constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max();
  for (std::int16_t sample : samples) {
    // Tested before the write and counting the sample about to be added, so the data never
    // outgrows its size field.
    if (out.size() - kHeaderSize + kBlockAlign > kMaxDataBytes) {
      return fail(fmt::format(kSampleError, "data chunk exceeds 4 GiB"));
    }
    // The cast keeps the bit pattern: -2 becomes 0xfffe and is stored as fe ff.
    put_u16(out, static_cast<std::uint16_t>(sample));
  }

  const std::uint64_t data_bytes = out.size() - kHeaderSize;
  // A second limit is needed because the RIFF size is larger by 36: data of more than 4294967259
  // bytes can pass the loop and still fail here.
  if (data_bytes + kRiffOverhead > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format(kFinalizeError, "RIFF size exceeds 4 GiB"));
  }
  // Offset 4 follows the "RIFF" tag and offset 40 the "data" tag. One second at 16000 Hz stores
  // 32036 and 32000; no samples at all store 36 and 0.
  patch_u32(out, 4, static_cast<std::uint32_t>(data_bytes + kRiffOverhead));
  patch_u32(out, 40, static_cast<std::uint32_t>(data_bytes));
  return out;
}

}  // namespace vo
