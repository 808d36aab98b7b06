#pragma once
// The exact phase of the vocabulary correction: every replacement of the compiled vocabulary, in
// its order, applied to the whole text as its pattern-by-pattern regular expression would be, but
// found through the text's words. The text is held as its runs of word and other characters with
// an index from each folded word to where it stands; a replacement is looked up only when its
// first word is in the text (or was brought in by an earlier replacement), and it compares runs
// where that word stands instead of scanning the text. Replacements whose pattern cannot be
// compared run by run (non-ASCII, no word) still run their regular expression over the text.
// With the dictation language's dictionary, a misspelling of the user's own that it spells
// correctly matches only in the letter case it was stored in, an occurrence of a term that it
// spells in lower case is an ordinary word and keeps its letters, and a term put in at the start
// of a sentence in place of a capitalised word takes the capital when its first word is an
// ordinary one.

#include <string>
#include <string_view>

namespace vo {

class CompiledVocabulary;
class SpellingDictionary;

// `text` must be well-formed UTF-8; `dictionary` may be null.
std::string apply_exact_replacements(std::string_view text, const CompiledVocabulary& vocabulary,
                                     const SpellingDictionary* dictionary);

}  // namespace vo
