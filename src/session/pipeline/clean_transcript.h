#pragma once
// The clean-up every transcript passes before it is delivered, and the length below which a
// polish is not worth its request.

#include <string>
#include <string_view>

#include "settings/app_config.h"

namespace vo {

// `remove_fillers` (when `fillerCleanup` is on), `replace_spoken_symbols` (when `spokenSymbols`
// is on), `apply_phrase_fixes`, then `apply_vocab_corrections` with the settings' vocabulary
// and the installed spelling dictionary of the dictation's language, each on the result of the
// one before. The dictionary is the one `prepare_dictation_dictionary` had loaded; when it was not
// asked for, this dictation goes without it and its load starts on a worker.
std::string clean_transcript(const AppConfig& settings, std::string_view text);

// Starts loading the spelling dictionary of the settings' dictation language on a worker thread
// (nothing when it is loaded already, or when the vocabulary is empty and nothing needs it), so
// that `clean_transcript` finds it ready. Called at start-up and whenever the settings are saved.
void prepare_dictation_dictionary(const AppConfig& settings);

// At least five words between runs of Unicode white space.
bool is_long_enough_to_polish(std::string_view text);

}  // namespace vo
