#pragma once
// Known wrong forms of vocabulary terms: the user's own misspellings, a built-in table of
// mishearings of common developer terms and variants generated from the term itself. Pure
// functions over constant tables, callable from any thread. Lower-casing here is ASCII only and
// every length is a byte length.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vo {

// The wrong forms of `term` that the exact phase of the vocabulary correction replaces: the
// user's `misspellings` (trimmed, 2 bytes or more, not the term itself ignoring case), the
// built-in mishearings of the term, and generated variants (ending swaps such as cursor ->
// curser, and splits at capitals such as GitHub -> git hub), less the generated variants that
// are one of `kept_terms` (ASCII lower-cased): a form made up from one term never replaces a word
// the user keeps as a term of its own, such as one learned from a correction. Sorted by byte
// value, no duplicates.
std::vector<std::string> misspelling_variants(
    std::string_view term, const std::vector<std::string>& misspellings,
    const std::unordered_set<std::string>& kept_terms = {});

// One wrong form of `misspelling_variants`, with whether only the user's own misspellings hold
// it: neither the built-in mishearings nor the generated variants give it too.
struct MisspellingVariant {
  std::string text;
  bool users_own = false;

  bool operator==(const MisspellingVariant&) const = default;
};

// `misspelling_variants`, each with where it comes from; in the same order.
std::vector<MisspellingVariant> tagged_misspelling_variants(
    std::string_view term, const std::vector<std::string>& misspellings,
    const std::unordered_set<std::string>& kept_terms = {});

// Misspellings to propose for a term the user is adding: its variants plus a few extra
// suggestions; sorted by byte value, no duplicates, none equal to the term ignoring case.
std::vector<std::string> suggest_misspellings(std::string_view term);

// True when the ASCII-lower-cased word is an everyday word or word part that is never generated
// as a variant and never fuzzily corrected.
bool is_common_word(std::string_view word);

}  // namespace vo
