#pragma once
// Unicode character properties, trimming, splitting and case mapping over UTF-8 texts.
//
// Two kinds of lower-casing exist on purpose and must not be mixed up:
//   - `to_lower_ascii` changes only A to Z (byte lengths never change); vocabulary matching and
//     the stop-word test use it;
//   - `to_lower_full` applies full Unicode lower-casing (a character may become several, byte
//     lengths may change).
// "White space" is the Unicode White_Space property (line feeds, tabs, U+00A0, U+3000, ...).
// Every function is pure and may be called from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vo {

// Unicode White_Space property.
bool is_white_space(char32_t code_point);
// Unicode Alphabetic property (letters of every script, also ASCII A to Z and a to z).
bool is_alphabetic(char32_t code_point);
// Unicode Uppercase property (ASCII capitals and every character classed as upper case).
bool is_uppercase(char32_t code_point);
// Alphabetic, or a number (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t code_point);

inline constexpr bool is_ascii_upper(char32_t c) {
  return c >= U'A' && c <= U'Z';
}
inline constexpr bool is_ascii_lower(char32_t c) {
  return c >= U'a' && c <= U'z';
}
inline constexpr bool is_ascii_alpha(char32_t c) {
  return is_ascii_upper(c) || is_ascii_lower(c);
}
inline constexpr bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
inline constexpr bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
// Space, tab, line feed, vertical tab, form feed and carriage return.
inline constexpr bool is_ascii_space(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r');
}
inline constexpr char to_lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline constexpr char to_upper_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with A to Z lowered; every other byte unchanged.
std::string to_lower_ascii(std::string_view text);
// Equal after ASCII lower-casing of both.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
// The text begins with `prefix`, both ASCII lower-cased.
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);

// Full Unicode lower-casing (language-neutral, with the final-sigma rule). Malformed UTF-8
// bytes come out as U+FFFD.
std::string to_lower_full(std::string_view text);

// The text without leading and trailing White_Space characters (a view into the argument).
std::string_view trim_white_space(std::string_view text);
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
// The text without leading and trailing spaces, tabs, carriage returns and line feeds: the
// blanks of a header line or an environment value.
std::string_view trim_ascii_blanks(std::string_view text);

// The maximal runs of non-White_Space characters, in order (views into the argument); a blank
// text gives an empty list.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace vo
