#pragma once
// Text scanning for vocabulary learning, which may compare a dictation with a whole document
// in a field several times a second: white space and trimming with the same answers as the
// common Unicode helpers, but without a property lookup for ASCII characters.

#include <functional>
#include <string_view>

namespace vo {

// The Unicode White_Space property.
bool is_space_character(char32_t code_point);

// The text without leading and trailing White_Space characters (a view into the argument);
// the same as trim_white_space.
std::string_view trim_spaces(std::string_view text);

// Calls `visit` with each word of `split_words`, in order, without collecting them.
void for_each_word(std::string_view text, const std::function<void(std::string_view)>& visit);

}  // namespace vo
