#pragma once
// Brings the user's vocabulary into a transcript, in two phases: exact whole-word replacement of
// every known wrong form of each term (and of the term in any letter case), then a fuzzy
// correction of single heard words that come very close to a term. A wrong form generated from a
// term (an ending swap, a split at capitals) never replaces another term of the vocabulary, so
// that a term the user taught is not turned back. The inserted text is always the term as the
// user stored it, less surrounding white space. Lower-casing is ASCII only and every length is a
// byte length.
//
// All functions are pure and may run on several threads at once; the caller passes its own copy
// of the vocabulary.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_config.h"

namespace vo {

class CompiledVocabulary;
class SpellingDictionary;

// The corrected text. Per-vocabulary work (variants, lowered forms, patterns) is done once per
// distinct vocabulary content and reused by later calls with an equal vocabulary. With a
// dictionary of the dictation's language, ordinary words stay as the speaker said them:
//   - the fuzzy phase leaves every heard word that the dictionary spells correctly as it is;
//   - a term in another letter case takes the term's letters, in either phase, only where the
//     dictionary does not spell that occurrence in lower case ("kubernetes" becomes "Kubernetes";
//     "zoom", "outlook" and "teams" stay beside the terms Zoom, Outlook and Teams);
//   - a misspelling of the user's own (learned, typed or added by a tool) that the dictionary
//     spells correctly is replaced only in the letter case it was stored in ("Teams" -> "team's"
//     leaves "teams" alone);
//   - a term whose first word is an ordinary lower-case word, put in where a sentence opens with
//     a capital, takes that capital ("Teams folder" -> "team's folder" makes "Team's folder").
// The other exact replacements apply as always.
std::string apply_vocab_corrections(std::string_view text, const std::vector<VocabEntry>& vocab,
                                    const SpellingDictionary* dictionary = nullptr);

// The same against a vocabulary compiled by `compile_vocabulary`.
std::string apply_vocab_corrections(std::string_view text, const CompiledVocabulary& vocabulary,
                                    const SpellingDictionary* dictionary = nullptr);

// The prepared form of a vocabulary; immutable and shareable across threads. Calls with the same
// content (terms and misspellings) return the same object while it stays among the recently used.
std::shared_ptr<const CompiledVocabulary> compile_vocabulary(const std::vector<VocabEntry>& vocab);

// Every whole-word occurrence of `pattern_text`, in any letter case (Unicode simple case
// folding), replaced by `replacement` inserted literally. A pattern text shorter than 2 bytes
// leaves the text unchanged.
std::string replace_whole_word(std::string_view text, std::string_view pattern_text,
                               std::string_view replacement);

// Whether the term takes part in the fuzzy phase: 3 bytes or more once trimmed, not one of the
// excluded hook and product names, and not a lower-case identifier with a capital inside
// (useQuery).
bool is_fuzzy_term(std::string_view term);

}  // namespace vo
