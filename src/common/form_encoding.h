#pragma once
// Reading application/x-www-form-urlencoded text, as query strings and callback links carry it.

#include <string>
#include <string_view>

namespace vo {

// The value of one hexadecimal digit, or -1 when `c` is not one.
int hex_digit_value(char c);

// One name or value: "+" is a space and %XX a byte; a "%" not followed by two hexadecimal digits
// stays as it is. The bytes are read as UTF-8 with each maximal invalid run as one U+FFFD.
std::string decode_form_component(std::string_view text);

}  // namespace vo
