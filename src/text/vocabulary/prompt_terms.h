#pragma once
// The short prompt that tells the transcription service which words to expect, built from the
// user's vocabulary and from the editor's context terms. Pure functions over the caller's own
// copies; any thread may call them at the same time. Nothing is built unless `vocabInPrompt` is
// on.

#include <string>
#include <string_view>
#include <vector>

#include "settings/app_config.h"

namespace vo {

// Whether a term may stand in a prompt: 3 to 40 bytes once trimmed, not one of the excluded
// everyday developer words, and not a lower-case identifier with a capital inside (useQuery).
bool is_prompt_term(std::string_view term);

// "The speaker may mention {}." with up to 12 qualifying vocabulary terms joined by ", ", or the
// empty text.
std::string build_vocab_prompt(const AppConfig& config);

// The vocabulary prompt extended by up to 8 qualifying `extra_terms` (the editor's context
// terms), or the empty text when `vocabInPrompt` is off.
std::string build_context_prompt(const AppConfig& config,
                                 const std::vector<std::string>& extra_terms);

}  // namespace vo
