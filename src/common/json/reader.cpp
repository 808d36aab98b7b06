/*
 * Builds Value trees from JSON text or from a tree that nlohmann has already parsed. The text path
 * is a recursive descent with one cursor: the next character picks the reader for a value, and
 * arrays and objects call back for their contents. The first error ends the parse and is passed up
 * as a message with its line and column. Both paths share the depth limit and store a negative
 * integer as Integer and any other as Unsigned.
 */
#include "common/json/reader.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/form_encoding.h"
#include "common/utf8.h"

namespace vo::json {
namespace {

// Deep enough for any file the program writes; bounds the recursion on hostile input.
constexpr int kMaxDepth = 128;

// The text parser completes these messages with a position; the conversion of a parsed tree has no
// text to point into and returns the recursion message bare.
constexpr std::string_view kEofWhileValue = "EOF while parsing a value";
constexpr std::string_view kEofWhileString = "EOF while parsing a string";
constexpr std::string_view kEofWhileList = "EOF while parsing a list";
constexpr std::string_view kEofWhileObject = "EOF while parsing an object";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListSeparator = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectSeparator = "expected `,` or `}`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedTrailingSurrogate = "unexpected trailing surrogate";
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// from_chars reports overflow and underflow alike. A number whose first significant digit stands
// below the units place once the exponent is applied underflows (and reads as zero); any other
// out-of-range number overflows. `number` is well-formed JSON number text.
bool magnitude_is_tiny(std::string_view number) {
  if (number.front() == '-') number.remove_prefix(1);
  const std::size_t exponent_at = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, exponent_at);
  // Without a point the whole mantissa is the integer part. The second min below then keeps substr
  // from starting past the end, which would throw.
  const std::size_t point_at = std::min(mantissa.find('.'), mantissa.size());
  const std::string_view integer_part = mantissa.substr(0, point_at);
  const std::string_view fraction_part = mantissa.substr(std::min(point_at + 1, mantissa.size()));

  long long leading = 0;  // decimal exponent of the first significant digit of the mantissa
  if (const auto first = integer_part.find_first_not_of('0'); first != std::string_view::npos) {
    // For 123.4 this is 3 - 1 - 0 = 2, the hundreds place. For 0.005 the branch below finds the 5
    // at index 2 and gives -3.
    leading = static_cast<long long>(integer_part.size() - 1 - first);
  } else if (const auto first = fraction_part.find_first_not_of('0');
             first != std::string_view::npos) {
    leading = -static_cast<long long>(first + 1);
  }

  long long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = number.substr(exponent_at + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    for (const char digit : digits) {
      // The cap keeps an exponent of many digits from overflowing the sum.
      exponent = std::min<long long>(exponent * 10 + (digit - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  // 1e-400 gives 0 - 400, which is tiny; 1e400 gives 400, which is not; 0.001e400 gives -3 + 400 =
  // 397, also not.
  return leading + exponent < 0;
}

// Reads one document in a single forward pass. It keeps a view, so the text must outlive the
// parser, while the strings it puts into values are copies. After an error the cursor and depth
// are left as they were, since nothing resumes the parse.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Value> parse_document() {
    auto value = parse_value();
    if (!value) return value;
    skip_whitespace();
    // Whitespace may follow the value, but a second value or a stray character may not.
    if (!at_end()) return error(kTrailingCharacters);
    return value;
  }

 private:
  Result<Value> parse_value() {
    skip_whitespace();
    if (at_end()) return error(kEofWhileValue);
    Value value;
    // Taken after the whitespace, so it points at the value's own first character, such as its
    // opening quote or bracket.
    value.offset = pos_;
    switch (peek()) {
      case 'n':
        // Null needs no fields set: the fresh Value is returned as it is.
        return parse_literal("null", std::move(value));
      case 't':
      case 'f':
        value.kind = Kind::Boolean;
        value.boolean = peek() == 't';
        return parse_literal(value.boolean ? "true" : "false", std::move(value));
      case '"': {
        auto text = parse_string();
        if (!text) return std::unexpected(std::move(text.error()));
        value.kind = Kind::String;
        value.text = std::move(*text);
        return value;
      }
      case '[':
        return parse_array(std::move(value));
      case '{':
        return parse_object(std::move(value));
      default:
        if (peek() == '-' || is_digit(peek())) return parse_number(std::move(value));
        return error(kExpectedValue);
    }
  }

  Result<Value> parse_literal(std::string_view word, Value value) {
    // Near the end of the text substr returns fewer characters, so "nul" simply fails to match.
    // The cursor has not moved, so the error points at the start of the word. What follows a word
    // is left to the caller: "nullx" fails at the x.
    if (text_.substr(pos_, word.size()) != word) return error(kExpectedValue);
    pos_ += word.size();
    return value;
  }

  Result<Value> parse_array(Value value) {
    // Counts open containers, so 128 nested ones are read and the 129th is refused. Siblings do
    // not add up, because close takes the level off again.
    if (++depth_ > kMaxDepth) return error(kRecursionLimit);
    value.kind = Kind::Array;
    ++pos_;  // [
    skip_whitespace();
    // An empty array is accepted just here; a bracket straight after a comma is a trailing comma
    // instead.
    if (!at_end() && peek() == ']') return close(std::move(value));
    while (true) {
      auto element = parse_value();
      if (!element) return element;
      value.elements.push_back(std::move(*element));
      skip_whitespace();
      // "[1" ends here as an unfinished list, while "[1," reaches the end inside parse_value and
      // is reported as an unfinished value.
      if (at_end()) return error(kEofWhileList);
      if (peek() == ']') return close(std::move(value));
      if (peek() != ',') return error(kExpectedListSeparator);
      ++pos_;
      skip_whitespace();
      if (!at_end() && peek() == ']') return error(kTrailingComma);
    }
  }

  Result<Value> parse_object(Value value) {
    if (++depth_ > kMaxDepth) return error(kRecursionLimit);
    value.kind = Kind::Object;
    ++pos_;  // {
    skip_whitespace();
    if (!at_end() && peek() == '}') return close(std::move(value));
    while (true) {
      skip_whitespace();
      if (at_end()) return error(kEofWhileObject);
      if (peek() != '"') return error(kKeyMustBeString);
      Member member;
      // The offset of the key's opening quote, not of its first character.
      member.key_offset = pos_;
      auto key = parse_string();
      if (!key) return std::unexpected(std::move(key.error()));
      member.key = std::move(*key);
      skip_whitespace();
      if (at_end()) return error(kEofWhileObject);
      if (peek() != ':') return error(kExpectedColon);
      ++pos_;
      auto member_value = parse_value();
      if (!member_value) return member_value;
      member.value = std::move(*member_value);
      // Members keep the order of the text, and a repeated key is kept as a further member rather
      // than replacing the first.
      value.members.push_back(std::move(member));
      skip_whitespace();
      if (at_end()) return error(kEofWhileObject);
      if (peek() == '}') return close(std::move(value));
      if (peek() != ',') return error(kExpectedObjectSeparator);
      ++pos_;
      skip_whitespace();
      if (!at_end() && peek() == '}') return error(kTrailingComma);
    }
  }

  // At the closing bracket or brace of the array or object being read.
  Result<Value> close(Value value) {
    // The end offset is that of the closing character itself; the cursor moves on past it.
    value.end_offset = pos_++;
    --depth_;
    return value;
  }

  Result<Value> parse_number(Value value) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    // JSON wants a digit here, so a lone "-", "-x" and "-.5" are refused.
    if (at_end() || !is_digit(peek())) return error(kInvalidNumber);
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone: 0 and 0.5 pass, 01 does not.
      if (!at_end() && is_digit(peek())) return error(kInvalidNumber);
    } else {
      skip_digits();
    }
    // A point or an exponent makes the value a Float even when it is whole, so 1.0 and 1e2 do not
    // become integers.
    bool written_as_float = false;
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (at_end() || !is_digit(peek())) return error(kInvalidNumber);
      skip_digits();
      written_as_float = true;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !is_digit(peek())) return error(kInvalidNumber);
      skip_digits();
      written_as_float = true;
    }
    const std::string_view number = text_.substr(start, pos_ - start);
    const char* const first = number.data();
    const char* const last = number.data() + number.size();

    // An integer too large for its 64-bit kind, and "-0", read as floats.
    if (!written_as_float && negative) {
      std::int64_t integer = 0;
      // For "-0" the conversion succeeds with 0, which fails the second test, so the float path
      // can keep the sign.
      if (std::from_chars(first, last, integer).ec == std::errc() && integer < 0) {
        value.kind = Kind::Integer;
        value.integer = integer;
        return value;
      }
    } else if (!written_as_float) {
      std::uint64_t integer = 0;
      // 18446744073709551615 still fits; one more overflows and goes on to be read as a double,
      // which may lose digits.
      if (std::from_chars(first, last, integer).ec == std::errc()) {
        value.kind = Kind::Unsigned;
        value.unsigned_integer = integer;
        return value;
      }
    }
    double floating = 0.0;
    const auto [end, code] = std::from_chars(first, last, floating);
    if (code == std::errc::result_out_of_range && magnitude_is_tiny(number)) {
      // Underflow keeps the sign: -1e-400 reads as -0.0.
      floating = negative ? -0.0 : 0.0;
    } else if (code != std::errc() || end != last) {
      // Points at the start of the number, as the cursor is already past it.
      return error_at(kNumberOutOfRange, start);
    }
    value.kind = Kind::Float;
    value.floating = floating;
    return value;
  }

  // At the opening quotation mark; returns the unescaped text.
  Result<std::string> parse_string() {
    ++pos_;
    std::string text;
    while (true) {
      if (at_end()) return error(kEofWhileString);
      // Must be unsigned: where char is signed, bytes from 0x80 up would be negative and be taken
      // for control characters.
      const auto byte = static_cast<unsigned char>(peek());
      if (byte == '"') {
        ++pos_;
        return text;
      }
      if (byte == '\\') {
        auto escaped = parse_escape(text);
        if (!escaped) return std::unexpected(std::move(escaped.error()));
        // parse_escape has already moved the cursor past the escape.
        continue;
      }
      if (byte < 0x20) return error(kControlCharacter);
      if (byte < 0x80) {
        text += static_cast<char>(byte);
        ++pos_;
        continue;
      }
      // A well-formed U+FFFD takes three bytes; a one-byte one marks a malformed sequence.
      const DecodedChar decoded = decode_utf8_at(text_, pos_);
      if (decoded.byte_length == 1) return error(kInvalidUtf8);
      // Valid sequences are copied byte for byte, without decoding and encoding them again.
      text.append(text_.substr(pos_, decoded.byte_length));
      pos_ += decoded.byte_length;
    }
  }

  // At the reverse solidus of an escape; appends what it stands for.
  Status parse_escape(std::string& text) {
    ++pos_;
    if (at_end()) return error(kEofWhileString);
    const char letter = peek();
    ++pos_;
    switch (letter) {
      case '"':
      case '\\':
      case '/':
        text += letter;
        return ok();
      case 'b':
        text += '\b';
        return ok();
      case 'f':
        text += '\f';
        return ok();
      case 'n':
        text += '\n';
        return ok();
      case 'r':
        text += '\r';
        return ok();
      case 't':
        text += '\t';
        return ok();
      case 'u':
        break;
      default:
        // The cursor is past the letter, so one back points at the letter that was not recognised.
        return error_at(kInvalidEscape, pos_ - 1);
    }
    auto unit = parse_hex4();
    if (!unit) return std::unexpected(std::move(unit.error()));
    char32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      // Six back is the reverse solidus of this escape: it, the "u" and four digits have been
      // read.
      return error_at(kUnexpectedTrailingSurrogate, pos_ - 6);
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return error_at(kLoneSurrogate, pos_ - 6);
      pos_ += 2;
      auto low = parse_hex4();
      if (!low) return std::unexpected(std::move(low.error()));
      // Both escapes have been read, so twelve back is the start of the first.
      if (*low < 0xDC00 || *low > 0xDFFF) return error_at(kLoneSurrogate, pos_ - 12);
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(text, code_point);
    return ok();
  }

  // Reads exactly four digits, so the result is at most 0xFFFF; a fifth digit would be ordinary
  // text. On failure the cursor stays at the character that is not a digit.
  Result<char32_t> parse_hex4() {
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return error(kEofWhileString);
      const int digit = hex_digit_value(peek());
      if (digit < 0) return error(kInvalidEscape);
      unit = unit * 16 + static_cast<char32_t>(digit);
      ++pos_;
    }
    return unit;
  }

  void skip_digits() {
    while (!at_end() && is_digit(peek())) ++pos_;
  }

  void skip_whitespace() {
    // Just the four characters JSON counts as whitespace; a no-break space or a byte order mark is
    // not skipped.
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Does not check the bounds, so callers test at_end first or already know that a character is
  // there.
  char peek() const { return text_[pos_]; }

  std::unexpected<std::string> error(std::string_view what) const { return error_at(what, pos_); }
  // Finding the position scans the text from its start, a cost paid only when a parse fails.
  std::unexpected<std::string> error_at(std::string_view what, std::size_t offset) const {
    return std::unexpected(at_location(what, text_, offset));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text) {
  return Parser(text).parse_document();
}

Location locate(std::string_view text, std::size_t offset) {
  // An offset past the end is taken as the end, so callers may pass one.
  offset = std::min(offset, text.size());
  Location location;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++location.line;
      // The column is counted from here, so characters of earlier lines do not add to it.
      line_start = i + 1;
    }
  }
  for (std::size_t i = line_start; i < offset; ++i) {
    // Count characters: every byte but the continuation bytes of a multi-byte sequence.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++location.column;
  }
  return location;
}

std::string at_location(std::string_view message, std::string_view text, std::size_t offset) {
  const Location location = locate(text, offset);
  return fmt::format("{} at line {} column {}", message, location.line, location.column);
}

namespace {

// `depth` counts the arrays and objects around `parsed`, as the text parser counts them.
Result<Value> convert_parsed(const nlohmann::json& parsed, int depth) {
  using Type = nlohmann::json::value_t;
  // Its offset is left at the default, as a parsed tree does not tell where its values stood.
  Value value;
  switch (parsed.type()) {
    case Type::boolean:
      value.kind = Kind::Boolean;
      value.boolean = parsed.get<bool>();
      break;
    case Type::number_integer: {
      const auto integer = parsed.get<std::int64_t>();
      // A tree built in code may hold a non-negative number under the signed type. Sorting by sign
      // gives it the same kind the text parser would.
      if (integer < 0) {
        value.kind = Kind::Integer;
        value.integer = integer;
      } else {
        value.kind = Kind::Unsigned;
        value.unsigned_integer = static_cast<std::uint64_t>(integer);
      }
      break;
    }
    case Type::number_unsigned:
      value.kind = Kind::Unsigned;
      value.unsigned_integer = parsed.get<std::uint64_t>();
      break;
    case Type::number_float:
      value.kind = Kind::Float;
      value.floating = parsed.get<double>();
      break;
    case Type::string:
      value.kind = Kind::String;
      value.text = parsed.get_ref<const std::string&>();
      break;
    case Type::array:
      // Checked before going down, so the limit matches the text parser's: 128 levels pass and the
      // next is refused.
      if (depth + 1 > kMaxDepth) return fail(std::string(kRecursionLimit));
      value.kind = Kind::Array;
      for (const auto& element : parsed) {
        auto converted = convert_parsed(element, depth + 1);
        if (!converted) return converted;
        value.elements.push_back(std::move(*converted));
      }
      break;
    case Type::object:
      if (depth + 1 > kMaxDepth) return fail(std::string(kRecursionLimit));
      value.kind = Kind::Object;
      // nlohmann's default object is a sorted map with unique keys, so members come in key order
      // here, not in the order of the text, and a repeated key appears once.
      for (const auto& [key, member] : parsed.items()) {
        auto converted = convert_parsed(member, depth + 1);
        if (!converted) return converted;
        value.members.push_back(Member{key, kNoOffset, std::move(*converted)});
      }
      break;
    // Leaves the fresh Value as it is, just as the text parser does for null.
    case Type::null:
    case Type::binary:     // never produced by parsing JSON text
    case Type::discarded:  // likewise
      break;
  }
  return value;
}

}  // namespace

Result<Value> from_parsed(const nlohmann::json& parsed) {
  // Nothing surrounds the root, so an outermost array or object counts as level one.
  return convert_parsed(parsed, 0);
}

}  // namespace vo::json
