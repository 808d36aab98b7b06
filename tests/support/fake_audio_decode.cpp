// Decoding of the audio that the fake OpenAI service receives: WAV by hand, MP3 through
// libmpg123 (the test side never compares MP3 bytes, only what they decode to).

#include <mpg123.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "support/fake_openai_service.h"

namespace vo::test {
namespace {

// Builds the value from the highest byte down: the bytes 2C 01 00 00 give 0x012C, or 300. The
// caller must have checked that four bytes exist at `at`, since indexing a string_view is not
// bounds-checked.
std::uint32_t read_u32_le(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::uint16_t read_u16_le(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Walks the chunks from offset 12 and returns at the first data chunk, so nothing behind it is
// read. The fmt chunk has to come before it, because only that tells whether the samples are
// 16-bit PCM.
AudioDecodeResult decode_wav(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(8, 4) != "WAVE") return {{}, "WAV: no WAVE header"};
  DecodedAudio audio;
  audio.format = "wav";
  bool have_format = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::size_t size = read_u32_le(bytes, at + 4);
    const std::size_t body = at + 8;
    // A chunk may announce more bytes than arrived; only those present are used. With a size of
    // 1000 and 300 bytes left, a data chunk yields 150 samples.
    const std::size_t available = std::min(size, bytes.size() - body);
    if (id == "fmt ") {
      // The bit depth, read below at offset 14, ends at byte 16 of the chunk.
      if (available < 16) return {{}, "WAV: short fmt chunk"};
      const std::uint16_t format = read_u16_le(bytes, body);
      audio.channels = read_u16_le(bytes, body + 2);
      audio.sample_rate = static_cast<long>(read_u32_le(bytes, body + 4));
      const std::uint16_t bits = read_u16_le(bytes, body + 14);
      if (format != 1 || bits != 16) return {{}, "WAV: not 16-bit PCM"};
      have_format = true;
    } else if (id == "data") {
      if (!have_format) return {{}, "WAV: data before fmt"};
      audio.samples.resize(available / 2);
      for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        audio.samples[i] = static_cast<std::int16_t>(read_u16_le(bytes, body + 2 * i));
      }
      return {std::move(audio), {}};
    }
    // A chunk of size 5 at offset 12 has its body at 20 and its successor at 26. The announced
    // size counts here, so a cut-off chunk ends the loop.
    at = body + size + (size % 2);  // chunks are padded to an even size
  }
  return {{}, "WAV: no data chunk"};
}

struct Mpg123Deleter {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};

// Feeds the whole input at once, then reads decoded blocks until libmpg123 has no more to give.
// Rate and channel count come from the stream itself, through MPG123_NEW_FORMAT.
AudioDecodeResult decode_mp3(std::string_view bytes) {
  static std::once_flag library_ready;
  std::call_once(library_ready, [] { mpg123_init(); });
  int code = MPG123_OK;
  std::unique_ptr<mpg123_handle, Mpg123Deleter> handle(mpg123_new(nullptr, &code));
  if (!handle) return {{}, std::string("MP3: ") + mpg123_plain_strerror(code)};
  mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);  // errors come back as values
  // Always 16-bit signed output, whatever rate and channel count the stream has.
  mpg123_format_none(handle.get());
  const long* rates = nullptr;
  std::size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (std::size_t i = 0; i < rate_count; ++i) {
    mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (mpg123_open_feed(handle.get()) != MPG123_OK ||
      mpg123_feed(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                  bytes.size()) != MPG123_OK) {
    return {{}, std::string("MP3: ") + mpg123_strerror(handle.get())};
  }
  DecodedAudio audio;
  audio.format = "mp3";
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    std::size_t done = 0;
    const int result = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
    // Stored before the result code is looked at, so samples delivered along with a final code are
    // kept.
    if (done >= 2) {
      const std::size_t old_size = audio.samples.size();
      audio.samples.resize(old_size + done / 2);
      std::memcpy(audio.samples.data() + old_size, buffer.data(), (done / 2) * 2);
    }
    if (result == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(handle.get(), &audio.sample_rate, &audio.channels, &encoding);
    } else if (result == MPG123_NEED_MORE || result == MPG123_DONE) {
      // All input was fed before the loop, so a wish for more means the end of the stream.
      break;
    } else if (result != MPG123_OK) {
      return {{}, std::string("MP3: ") + mpg123_strerror(handle.get())};
    }
  }
  if (audio.sample_rate == 0) return {{}, "MP3: no audio frames"};
  return {std::move(audio), {}};
}

}  // namespace

double DecodedAudio::duration_seconds() const {
  // The guard avoids a division by zero. `samples` counts all channels together: 96000 samples in
  // 2 channels at 48000 Hz last one second.
  if (sample_rate <= 0 || channels <= 0) return 0.0;
  return static_cast<double>(samples.size()) / channels / static_cast<double>(sample_rate);
}

AudioDecodeResult decode_audio(std::string_view bytes) {
  if (bytes.starts_with("RIFF")) return decode_wav(bytes);
  // An ID3 tag, or the 11 set bits of an MPEG frame sync.
  const bool mp3 = bytes.starts_with("ID3") ||
                   (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    (static_cast<unsigned char>(bytes[1]) & 0xE0U) == 0xE0U);
  if (mp3) return decode_mp3(bytes);
  return {{}, "neither WAV nor MP3"};
}

}  // namespace vo::test
