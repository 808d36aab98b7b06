#pragma once
// The first text passes of a transcript's clean-up. Each is a pure function from one UTF-8 text
// to a new text; none fails; all may run on any thread at the same time.
//
// The dictation session runs them in this order: `remove_fillers` (when `fillerCleanup` is on),
// `replace_spoken_symbols` (when `spokenSymbols` is on), `apply_phrase_fixes`, then
// `apply_vocab_corrections` (text/vocab_correction.h).

#include <string>
#include <string_view>

namespace vo {

// Removes filler words (um, uh, erm, ah, hmm, huh with repeated last letters) and a trailing
// "you know" set off by a comma or period (", you know."), collapses runs of spaces and tabs,
// closes up " ," and " .", trims white space and upper-cases the first alphabetic character when it
// is an ASCII lower-case letter. The filler forms that are ordinary words of the dictation language
// (`language`: a code such as "de" or "pt-BR") stay in its texts: German and Portuguese keep "um".
// The first form cleans English.
std::string remove_fillers(std::string_view text);
std::string remove_fillers(std::string_view text, std::string_view language);

// Replaces spoken names of brackets and punctuation ("open paren", "semicolon", ...) by the
// characters; the spaces around them stay.
std::string replace_spoken_symbols(std::string_view text);

// Applies the fixed corrections of phrases the transcription service often gets wrong
// ("we cannot" -> "we can't", "get page" -> "this page", ...).
std::string apply_phrase_fixes(std::string_view text);

}  // namespace vo
