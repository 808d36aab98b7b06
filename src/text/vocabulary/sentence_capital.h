#pragma once
// The capital a sentence gives its first word. A correction that puts an ordinary lower-case
// word in place of a sentence's capitalised first word ("Teams folder" -> "team's folder" at the
// start of "Teams folder is shared.") writes that word with the sentence's capital; a term whose
// lower-case first word is a name ("npm", "iPhone") keeps its letters, as everywhere.

#include <string>
#include <string_view>

namespace vo {

class SpellingDictionary;

// Whether what follows `before` opens a sentence: `before` is blank and reaches back to the
// start of the text (`reaches_text_start`), or it ends in a full stop, question mark or
// exclamation mark followed by white space.
bool opens_sentence(std::string_view before, bool reaches_text_start);

// Whether `term`, put in place of `occurrence` where a sentence opens, takes the sentence's
// capital: the occurrence begins with a capital letter, the term with an ASCII lower-case letter,
// and the term's first word holds no ASCII capital ("iPhone" is a name) and is spelled by the
// dictionary as it is written (an ordinary word).
bool takes_sentence_capital(std::string_view occurrence, std::string_view term,
                            const SpellingDictionary& dictionary);

// `term` with its first letter, an ASCII lower-case one, in capital.
std::string with_sentence_capital(std::string_view term);

}  // namespace vo
