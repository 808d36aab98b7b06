/*
 * Decodes, checks, repairs and builds UTF-8 without keeping any state. The reading side rests on
 * decode_utf8_at, which reports a malformed byte as U+FFFD with length 1; a real U+FFFD takes
 * three bytes, so code point and length together tell the two apart. Repair, counting and prefix
 * cutting advance by the length it returns, so they agree on where each character begins.
 * append_utf8 works the other way and is where code points become bytes.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace vo {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

}  // namespace

DecodedChar decode_utf8_at(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80U) return {lead, 1};

  // The lead byte gives the length and the top bits of the value; each continuation byte adds six
  // more. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 is 0xE9. minimum is the smallest value
  // that needs this length, so the overlong C0 AF, which decodes to 0x2F, is refused below.
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    code_point = lead & 0x1FU;
    minimum = 0x80;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    code_point = lead & 0x0FU;
    minimum = 0x800;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    code_point = lead & 0x07U;
    minimum = 0x10000;
  } else {
    // A stray continuation byte (0x80 to 0xBF) or 0xF8 to 0xFF cannot start a character.
    return {kReplacementChar, 1};
  }
  if (offset + length > text.size()) return {kReplacementChar, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[offset + i]);
    // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh: C3 41
    // gives U+FFFD and then "A".
    if (!is_continuation(byte)) return {kReplacementChar, 1};
    code_point = (code_point << 6) | (byte & 0x3FU);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < minimum || code_point > 0x10FFFF || surrogate) return {kReplacementChar, 1};
  return {code_point, length};
}

bool is_valid_utf8(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    // Most text is ASCII: skip it eight bytes at a time, then a byte at a time, without decoding.
    if (offset + sizeof(std::uint64_t) <= text.size()) {
      std::uint64_t eight = 0;
      // memcpy allows a load from an unaligned offset. The mask tests the top bit of each byte, so
      // byte order does not matter.
      std::memcpy(&eight, text.data() + offset, sizeof eight);
      if ((eight & 0x8080808080808080ULL) == 0) {
        offset += sizeof eight;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
      ++offset;
      continue;
    }
    const DecodedChar decoded = decode_utf8_at(text, offset);
    if (decoded.code_point == kReplacementChar && decoded.byte_length == 1) {
      // U+FFFD itself is three bytes long, so a one-byte result is always a malformed byte.
      return false;
    }
    offset += decoded.byte_length;
  }
  return true;
}

std::string to_valid_utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for_each_utf8_char(text, [&](char32_t code_point, std::size_t offset, std::size_t length) {
    if (code_point == kReplacementChar && length == 1) {
      append_utf8(out, kReplacementChar);
    } else {
      out.append(text.substr(offset, length));
    }
  });
  return out;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_utf8_char(
      text, [&](char32_t code_point, std::size_t, std::size_t) { out.push_back(code_point); });
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = kReplacementChar;
  }
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    // U+20AC splits into 2, 2 and 0x2C, which gives E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (const char32_t code_point : code_points) append_utf8(out, code_point);
  return out;
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    offset += decode_utf8_at(text, offset).byte_length;
    ++count;
  }
  return count;
}

std::string_view utf8_prefix_chars(std::string_view text, std::size_t max_chars) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < max_chars && offset < text.size(); ++taken) {
    offset += decode_utf8_at(text, offset).byte_length;
  }
  return text.substr(0, offset);
}

}  // namespace vo
