// The UTF-8 helpers on any bytes: the walk covers every byte once, the lossy form is valid and
// leaves valid text alone, decoding and encoding agree with it, and a character prefix never
// cuts a character.

#include <string>

#include "common/utf8.h"
#include "fuzz_support.h"

using vo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vo::fuzz::as_text(data, size);

  std::size_t next_offset = 0;
  std::size_t characters = 0;
  // Stays true while each replacement character met is really spelled out in the text. For "a\xFF"
  // the second step reports one for a byte that is not its encoding, so this turns false.
  bool all_whole = true;
  vo::for_each_utf8_char(text, [&](char32_t code_point, std::size_t offset, std::size_t length) {
    // Each step must start where the one before ended, from 0 on, so a gap or an overlap fails
    // here.
    check(offset == next_offset, "the walk goes on where the last character ended");
    check(length >= 1 && length <= 4, "a character takes one to four bytes");
    check(code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF),
          "a character is a Unicode scalar value");
    if (code_point == vo::kReplacementChar) {
      all_whole = all_whole && text.substr(offset, length) == "\xEF\xBF\xBD";
    }
    next_offset = offset + length;
    ++characters;
  });
  // Catches a walk that stops early; an empty text passes with 0 on both sides.
  check(next_offset == text.size(), "the walk covers the whole text");
  check(vo::utf8_char_count(text) == characters, "the count is the walk's");

  const bool valid = vo::is_valid_utf8(text);
  check(valid == (vo::decode_utf8(text).size() == characters && all_whole &&
                  vo::encode_utf8(vo::decode_utf8(text)) == text),
        "valid exactly when decoding loses nothing");
  const std::string lossy = vo::to_valid_utf8_lossy(text);
  check(vo::is_valid_utf8(lossy), "the lossy form is valid");
  check(!valid || lossy == text, "valid text stays as it is");
  check(vo::encode_utf8(vo::decode_utf8(text)) == lossy,
        "decoding then encoding is the lossy form");
  check(vo::utf8_char_count(lossy) == characters, "repairing keeps one character per step");

  // With 5 characters the counts are 0, 1, 2, 5 and 6; the last asks for more than there is and
  // must give all 5. An empty text must give an empty prefix each time.
  for (std::size_t count :
       {std::size_t{0}, std::size_t{1}, characters / 2, characters, characters + 1}) {
    // Cuts the lossy form, not the input, since the validity check below needs valid text to start
    // from. Its character count was just shown to equal the walk's, so characters serves for both.
    const std::string_view prefix = vo::utf8_prefix_chars(lossy, count);
    check(lossy.starts_with(prefix), "a prefix starts the text");
    check(vo::utf8_char_count(prefix) == std::min(count, characters), "the prefix's count");
    check(vo::is_valid_utf8(prefix), "a prefix of valid text is valid");
  }
  return 0;
}
