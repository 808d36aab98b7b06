#pragma once
// Reading application/x-www-form-urlencoded text, as query strings and callback links carry it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo {

// The value of one hexadecimal digit, or -1 when `c` is not one.
int hex_digit_value(char c);

// One name or value: "+" is a space and %XX a byte; a "%" not followed by two hexadecimal digits
// stays as it is. The bytes are read as UTF-8 with each maximal invalid run as one U+FFFD.
std::string decode_form_component(std::string_view text);

// Name and value pairs in order: pairs separated by "&" (empty ones skipped), split at the first
// "=", "+" read as a space, percent escapes decoded, malformed UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

}  // namespace vo
