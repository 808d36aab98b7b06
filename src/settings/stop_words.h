#pragma once
// Short everyday words that are never a vocabulary term nor a misspelling of one. The vocabulary
// correction, vocabulary learning and the settings load's purge of junk entries all ask here.

#include <array>
#include <string_view>

namespace vo {

// Lower-case words; the apostrophe in "can't" is U+0027.
extern const std::array<std::string_view, 124> STOP_WORDS;

// True when the word, trimmed of white space and of leading and trailing apostrophes and double
// quotation marks, is empty or, lower-cased in ASCII, one of STOP_WORDS. Pure; any thread.
bool is_stop_word(std::string_view word);

}  // namespace vo
