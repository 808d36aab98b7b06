#pragma once
// UTF-8 encoding and decoding. Texts are std::string holding UTF-8; a "byte length" is
// `text.size()`, a "character count" is the number of Unicode scalar values (`utf8_char_count`).
// Invalid input never crashes: each byte of a malformed sequence decodes as U+FFFD on its own.
// Every function is pure and may be called from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vo {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// One decoded character: its code point and how many bytes it took.
struct DecodedChar {
  char32_t code_point = 0;
  std::size_t byte_length = 0;
};

// Decodes the character that starts at `offset` (which must be < text.size()). A malformed or
// truncated sequence, an overlong form, a surrogate or a value above U+10FFFF gives U+FFFD with a
// byte length of 1, so a walk over a text always makes progress.
DecodedChar decode_utf8_at(std::string_view text, std::size_t offset);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every malformed byte replaced by U+FFFD (unchanged when already valid).
std::string to_valid_utf8_lossy(std::string_view text);

// All characters of the text (malformed bytes as U+FFFD).
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 form of one code point; surrogates and values above U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The UTF-8 form of a sequence of code points.
std::string encode_utf8(std::u32string_view code_points);

// Number of characters (not bytes) in the text.
std::size_t utf8_char_count(std::string_view text);

// The first `max_chars` characters of the text (the whole text when it is shorter); never cuts a
// character in half.
std::string_view utf8_prefix_chars(std::string_view text, std::size_t max_chars);

// Calls `visit(code_point, byte_offset, byte_length)` for each character in order.
template <typename Visit>
void for_each_utf8_char(std::string_view text, Visit&& visit) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const DecodedChar decoded = decode_utf8_at(text, offset);
    visit(decoded.code_point, offset, decoded.byte_length);
    offset += decoded.byte_length;
  }
}

}  // namespace vo
