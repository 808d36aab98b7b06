/*
 * Checks media types and recognises JSON ones by consuming text from the front of a string view.
 * The small helpers each take one piece, a token, a quoted string or blanks, and shorten the view,
 * so the main check reads in the order of the grammar. Errors are fixed messages that never
 * include the text being checked.
 */
#include "net/media_type.h"

#include <string>

#include "common/unicode.h"

namespace vo {
namespace {

constexpr std::string_view kNoSlash = "invalid media type: no \"/\" between type and subtype";
constexpr std::string_view kBadType =
    "invalid media type: the type or subtype is empty or holds "
    "a character that is not allowed";
constexpr std::string_view kBadParameter = "invalid media type: malformed parameter";

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Consumes a token at the front of `text`; false when there is none.
bool take_token(std::string_view& text) {
  std::size_t length = 0;
  while (length < text.size() && is_token_char(text[length])) ++length;
  text.remove_prefix(length);
  return length > 0;
}

// Shortens the view only on success. Characters are compared as unsigned, otherwise bytes from
// 0x80 up could be negative and count as control characters.
bool take_quoted_string(std::string_view& text) {
  if (text.empty() || text.front() != '"') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      // Steps over the escaped character, so an escaped quote does not end the string; a backslash
      // at the very end is an error.
      if (++i >= text.size()) return false;
      const auto escaped = static_cast<unsigned char>(text[i]);
      if ((escaped < 0x20 && escaped != '\t') || escaped == 0x7F) return false;
    } else if (c == '"') {
      text.remove_prefix(i + 1);
      return true;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return false;
    }
  }
  return false;
}

void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

}  // namespace

Status check_media_type(std::string_view media_type) {
  std::string_view rest = media_type;
  if (!take_token(rest)) return fail(std::string(kBadType));
  if (rest.empty() || rest.front() != '/') return fail(std::string(kNoSlash));
  rest.remove_prefix(1);
  if (!take_token(rest)) return fail(std::string(kBadType));
  // Each round takes one parameter. "text/plain" ends at once, "text/plain; a=b" after one round,
  // and "text/plain;" fails because a name must follow the semicolon.
  for (;;) {
    skip_blanks(rest);
    if (rest.empty()) return ok();
    if (rest.front() != ';') return fail(std::string(kBadType));
    rest.remove_prefix(1);
    skip_blanks(rest);
    if (!take_token(rest) || rest.empty() || rest.front() != '=') {
      return fail(std::string(kBadParameter));
    }
    rest.remove_prefix(1);
    if (!take_token(rest) && !take_quoted_string(rest)) return fail(std::string(kBadParameter));
  }
}

bool is_json_media_type(std::string_view content_type) {
  // Without a semicolon `find` gives npos and the whole string is kept. "Application/JSON ;
  // charset=utf-8" matches once trimmed; "application/problem+json" does not.
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  skip_blanks(essence);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) {
    essence.remove_suffix(1);
  }
  return equals_ignore_ascii_case(essence, "application/json");
}

}  // namespace vo
