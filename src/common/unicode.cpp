#include "common/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

#include "common/utf8.h"

namespace vo {

bool is_white_space(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphabetic(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC) != 0;
}

bool is_uppercase(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_UPPERCASE) != 0;
}

bool is_alphanumeric(char32_t code_point) {
  if (is_alphabetic(code_point)) return true;
  const auto category = u_charType(static_cast<UChar32>(code_point));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower_ascii(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
  }
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Lower-cases valid UTF-8 through ICU; empty on an ICU failure (never seen with valid input).
bool icu_lower(std::string_view valid, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no language-specific rules (Turkish dotless i and the like).
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status)) return false;
  // Lower-casing grows a text by at most three times (each character maps to at most 3).
  out.resize(valid.size() * 3 + 4);
  status = U_ZERO_ERROR;
  const int32_t length =
      ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                           static_cast<int32_t>(valid.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                         static_cast<int32_t>(valid.size()), &status);
  }
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : to_valid_utf8_lossy(text);
  std::string out;
  if (icu_lower(valid, out)) return out;
  // Fallback that cannot fail: per-character simple lower-casing.
  out.clear();
  for_each_utf8_char(valid, [&](char32_t c, std::size_t, std::size_t) {
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  });
  return out;
}

std::string_view trim_start_white_space(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const DecodedChar decoded = decode_utf8_at(text, offset);
    if (!is_white_space(decoded.code_point)) break;
    offset += decoded.byte_length;
  }
  return text.substr(offset);
}

std::string_view trim_end_white_space(std::string_view text) {
  // An ASCII byte is always a character of its own, even after malformed bytes, so a text that
  // ends in ASCII is trimmed from its end without reading the rest.
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
    if (!is_white_space(static_cast<unsigned char>(text.back()))) return text;
    text.remove_suffix(1);
  }
  // Otherwise walk forward and remember where the last non-white-space character ended: decoding
  // from the end of UTF-8 would need its own validation rules.
  std::size_t end = 0;
  for_each_utf8_char(text, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (!is_white_space(c)) end = offset + length;
  });
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_end_white_space(trim_start_white_space(text));
}

std::string_view trim_ascii_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  bool in_piece = false;
  for_each_utf8_char(text, [&](char32_t c, std::size_t offset, std::size_t) {
    const bool space = is_white_space(c);
    if (space && in_piece) {
      pieces.push_back(text.substr(piece_start, offset - piece_start));
      in_piece = false;
    } else if (!space && !in_piece) {
      piece_start = offset;
      in_piece = true;
    }
  });
  if (in_piece) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace vo
