/*
 * Turns a reply's raw bytes into valid UTF-8 text. The charset named in the content type decides
 * the path: UTF-8 or no name goes straight to a lossy clean-up, any other name goes through ICU to
 * UTF-16, then code points, then UTF-8. When ICU cannot do the conversion, the bytes are treated
 * as UTF-8 after all, so the caller gets text in every case.
 */
#include "net/http_text.h"

#include <unicode/ucnv.h>

#include <memory>
#include <optional>

#include "common/unicode.h"
#include "common/utf8.h"

namespace vo {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The value of the `charset` parameter, unquoted; empty when there is none.
std::string charset_of(std::string_view content_type) {
  // Walks from one semicolon to the next, and the first `charset` wins. For `text/html;
  // charset="latin1"` the parameter starts after index 9, its name ends at the equals sign, and
  // the quotes are removed to give latin1.
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    const std::size_t next = content_type.find(';', at + 1);
    const std::string_view parameter = trim_white_space(
        content_type.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        equals_ignore_ascii_case(trim_white_space(parameter.substr(0, equals)), "charset")) {
      std::string_view value = trim_white_space(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
    at = next;
  }
  return {};
}

// The body converted from `charset` to UTF-8 through ICU; empty when ICU does not know it.
std::optional<std::string> convert_to_utf8(std::string_view body, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> source(ucnv_open(charset.c_str(), &status));
  if (U_FAILURE(status)) return std::nullopt;
  // A first guess at the size, 10 units for a 3-byte body. If it is too small, ICU reports the
  // length it needs and the conversion is repeated with room for that and a terminator.
  std::u16string utf16(body.size() * 2 + 4, u'\0');
  status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(source.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
                                 body.data(), static_cast<int32_t>(body.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    utf16.resize(static_cast<std::size_t>(length) + 1);
    status = U_ZERO_ERROR;
    length = ucnv_toUChars(source.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
                           body.data(), static_cast<int32_t>(body.size()), &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  std::u32string code_points;
  for (int32_t i = 0; i < length; ++i) {
    char32_t unit = utf16[static_cast<std::size_t>(i)];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      const char32_t low = utf16[static_cast<std::size_t>(i) + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra increment skips the low half just used.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    code_points.push_back(unit);  // a lone surrogate becomes U+FFFD in encode_utf8
  }
  return encode_utf8(code_points);
}

bool names_utf8(std::string_view charset) {
  return charset.empty() || equals_ignore_ascii_case(charset, "utf-8") ||
         equals_ignore_ascii_case(charset, "utf8");
}

}  // namespace

std::string reply_body_text(std::string_view body, std::string_view content_type) {
  const std::string charset = charset_of(content_type);
  if (!names_utf8(charset)) {
    if (std::optional<std::string> converted = convert_to_utf8(body, charset)) return *converted;
  }
  return to_valid_utf8_lossy(body);
}

}  // namespace vo
