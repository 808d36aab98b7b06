/*
 * Streams JSON straight into one string, with no tree in between. Each value, scalar or container,
 * first passes through begin_value, which settles the comma and the line break from two pieces of
 * state: a stack with one flag per open container, telling whether it has an entry yet, and a flag
 * that a key sets and its value clears. Callers must keep the order: keys go inside an open
 * object, one value follows each key, and every begin gets its matching end. Escaping and number
 * layout are free functions that need no Writer.
 */
#include "common/json/writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/utf8.h"

namespace vo::json {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr char kHexDigits[] = "0123456789abcdef";

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit integer takes 20 characters, sign included, so the conversion has room and
  // its error code is not looked at.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Printable ASCII other than the quote and the backslash goes out as it stands.
bool is_plain_byte(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

}  // namespace

void Writer::begin_object() {
  open('{');
}

void Writer::end_object() {
  close('}');
}

void Writer::begin_array() {
  open('[');
}

void Writer::end_array() {
  close(']');
}

void Writer::key(std::string_view key) {
  // The comma and line break of the whole member are written here, so begin_value must add neither
  // for the value. A container must be open, as back() needs a non-empty stack.
  if (has_entries_.back()) out_ += ',';
  has_entries_.back() = true;
  new_line();
  append_string(out_, key);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  begin_value();
  append_string(out_, text);
}

void Writer::boolean(bool value) {
  begin_value();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  begin_value();
  out_ += "null";
}

void Writer::integer(std::int64_t value) {
  begin_value();
  append_integer(out_, value);
}

void Writer::unsigned_integer(std::uint64_t value) {
  begin_value();
  append_integer(out_, value);
}

void Writer::number(double value) {
  begin_value();
  out_ += number_text(value);
}

// A value follows its key directly; an array element is separated from the one before.
void Writer::begin_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // With nothing open this is the top-level value, which has nothing to be separated from.
  if (has_entries_.empty()) return;
  if (has_entries_.back()) out_ += ',';
  has_entries_.back() = true;
  new_line();
}

void Writer::open(char bracket) {
  begin_value();
  out_ += bracket;
  has_entries_.push_back(false);
}

void Writer::close(char bracket) {
  const bool had_entries = has_entries_.back();
  // Popped before the line break, so that the bracket is indented at the level of the line that
  // opened it. An empty container gets no break.
  has_entries_.pop_back();
  if (had_entries) new_line();
  out_ += bracket;
}

void Writer::new_line() {
  if (layout_ != Layout::Pretty) return;
  out_ += '\n';
  out_.append(2 * has_entries_.size(), ' ');
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    // Runs of plain bytes, most of any text, in one append.
    const std::size_t run_start = at;
    while (at < text.size() && is_plain_byte(static_cast<unsigned char>(text[at]))) ++at;
    out.append(text.substr(run_start, at - run_start));
    if (at == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const DecodedChar decoded = decode_utf8_at(text, at);
      // A one-byte U+FFFD is a malformed byte; a real U+FFFD takes three.
      out.append(decoded.byte_length == 1 ? kReplacementUtf8
                                          : text.substr(at, decoded.byte_length));
      // A malformed byte advances by one, so each bad byte gets a replacement of its own and
      // decoding resumes right behind it.
      at += decoded.byte_length;
      continue;
    }
    ++at;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
    }
  }
  out += '"';
}

std::string string_text(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

std::string number_text(double value) {
  if (!std::isfinite(value)) return "null";
  // to_chars in scientific form without a precision gives the shortest digits that read back
  // exactly: "[-]d[.ddd]e±XX". Lay them out again.
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, result.ptr - buffer);

  std::string out;
  if (scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const std::size_t e_at = scientific.find('e');
  std::string digits(scientific.substr(0, e_at));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  std::string_view exponent_text = scientific.substr(e_at + 1);
  // from_chars does not accept a leading plus sign, though it does take a minus.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // The value is 0.digits × 10^point.
  const int length = static_cast<int>(digits.size());
  // For 12.34 the text is 1.234e+01: digits 1234, length 4, point 2. For 400 it is 4e+02: digits
  // 4, length 1, point 3, so two zeros are filled in.
  const int point = exponent + 1;
  if (point >= length && point <= 16) {  // 400.0
    out += digits;
    out.append(point - length, '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {  // 12.34
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  } else if (point > -5 && point <= 0) {  // 0.001234
    // 0.001234 has point -2 and gets two zeros after the decimal point.
    out += "0.";
    out.append(-point, '0');
    out += digits;
  } else {  // 1e-7, 1.234e33
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    append_integer(out, point - 1);
  }
  return out;
}

}  // namespace vo::json
