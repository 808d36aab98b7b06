/*
 * Decodes form text in two stages: plus signs and percent escapes first become raw bytes, and the
 * whole byte string is then read as UTF-8. The order matters because one character may be spread
 * over several escapes, as in %C3%A9. Pairs are split before any decoding, so an escaped "&" or
 * "=" stays part of its name or value.
 */
#include "common/form_encoding.h"

#include <algorithm>

#include "common/utf8.h"

namespace vo {
namespace {

// The WHATWG UTF-8 decoder: each maximal invalid subsequence becomes one U+FFFD.
std::string decode_utf8_replacing(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t needed = 0;
  std::size_t seen = 0;
  char32_t code_point = 0;
  // The range allowed for the next continuation byte. Some lead bytes narrow it for the byte right
  // after them, and it then returns to 80..BF.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte <= 0x7F) {
        out.push_back(static_cast<char>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // The narrowed ranges keep out overlong forms (after E0 and F0), surrogates (after ED) and
        // values above U+10FFFF (after F4).
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x07;
      } else {
        append_utf8(out, kReplacementChar);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      needed = seen = 0;
      code_point = 0;
      lower = 0x80;
      upper = 0xBF;
      append_utf8(out, kReplacementChar);
      // Cannot wrap below zero, as a lead byte came before. For E2 41 this gives U+FFFD and then
      // "A", so the "A" is not lost.
      --i;  // the byte starts afresh
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++seen == needed) {
      append_utf8(out, code_point);
      needed = seen = 0;
      code_point = 0;
    }
  }
  // The text ended inside a sequence.
  if (needed != 0) append_utf8(out, kReplacementChar);
  return out;
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_form_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie within the text: "%4" at the end stays as written, while "%41" gives 4
    // * 16 + 1 = 65, "A".
    const int high = c == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (c == '+') {
      bytes.push_back(' ');
    } else if (low >= 0) {
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return decode_utf8_replacing(bytes);
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (true) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view sequence = query.substr(0, end);
    if (!sequence.empty()) {
      const std::size_t equals = sequence.find('=');
      const std::string_view name = sequence.substr(0, equals);
      // "a" and "a=" both give an empty value.
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
      pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    // No "&" was left, so this was the last sequence.
    if (end >= query.size()) break;
    query.remove_prefix(end + 1);
  }
  return pairs;
}

}  // namespace vo
