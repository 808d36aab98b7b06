#pragma once
// The clean-up every transcript passes before it is delivered, and the length below which a
// polish is not worth its request.

#include <string>
#include <string_view>

#include "settings/app_config.h"
#include "text/spelling/dictation_dictionary.h"

namespace vo {

// `remove_fillers` in the dictation's language (when `fillerCleanup` is on),
// `replace_spoken_symbols` (when `spokenSymbols` is on), `apply_phrase_fixes`, then
// `apply_vocab_corrections` with the settings' vocabulary and the spelling dictionary of the
// dictation's language as `dictionaries` has it ready, each on the result of the one before.
// Loads no dictionary: when `dictionaries` neither is configured for the language nor holds a
// claim on it (a take's, taken with `dictation_dictionary_language` of the same settings), the
// dictation goes without one.
std::string clean_transcript(const AppConfig& settings, std::string_view text,
                             const DictationDictionary& dictionaries);

// The language whose spelling dictionary the clean-up of dictations with these settings needs:
// the dictation language's code; empty without a vocabulary, whose near-match phase is the
// dictionary's only reader (and a dictionary holds megabytes).
std::string dictation_dictionary_language(const AppConfig& settings);

// At least five words between runs of Unicode white space.
bool is_long_enough_to_polish(std::string_view text);

}  // namespace vo
