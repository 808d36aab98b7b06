#pragma once
// The prepared form of one vocabulary: the ordered exact replacements of the first phase with
// their patterns (compiled when first needed) and the fuzzy terms of the second phase with their
// lowered forms. Built by `compile_vocabulary` (text/vocab_correction.h); immutable afterwards
// apart from the once-only pattern compilation, so one object serves any number of threads.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_config.h"
#include "text/regex.h"

namespace vo {

// Hash of a folded word (see `fold_word_hashes`); a set of them summarises which words a text
// holds.
using WordHash = std::uint64_t;

// One replacement of the exact phase: every whole-word `pattern_text`, any case, becomes `term`.
struct ExactReplacement {
  std::string pattern_text;
  std::string term;
  // The folded words of the pattern text; a text can only match when it holds all of them as
  // whole words. Empty when the pattern cannot be screened (non-ASCII, or no word character):
  // then the pattern always runs.
  std::vector<WordHash> required_words;
  bool screened = false;
  // The folded words of the term, which a replacement brings into the text.
  std::vector<WordHash> term_words;
  // A replacement may join the term with the words next to it (pattern edge not a word
  // character, term edge a word character): the word summary must then be rebuilt.
  bool may_join_neighbours = false;
};

// One term of the fuzzy phase.
struct FuzzyTerm {
  std::string term;      // trimmed, as stored
  std::string lowered;   // ASCII lower-cased
  std::u32string chars;  // characters of `lowered`
  // Bit h is set when `lowered` begins with compound head h and is longer than it.
  std::uint32_t head_mask = 0;
};

class CompiledVocabulary {
 public:
  explicit CompiledVocabulary(const std::vector<VocabEntry>& vocab);
  CompiledVocabulary(const CompiledVocabulary&) = delete;
  CompiledVocabulary& operator=(const CompiledVocabulary&) = delete;

  const std::vector<ExactReplacement>& exact() const { return exact_; }
  // The pattern of exact replacement `index`; nullptr when it does not compile.
  const Regex* pattern(std::size_t index) const;
  // The fuzzy terms whose lowered form begins with the ASCII letter `letter` (a to z), in fuzzy
  // order (longest first, equal lengths in vocabulary order). Terms that begin otherwise can
  // never match a heard word, which always begins with an ASCII letter.
  const std::vector<FuzzyTerm>& fuzzy_terms_for(char letter) const;
  bool has_fuzzy_terms() const { return has_fuzzy_terms_; }

  // True when built from a vocabulary with the same terms and misspellings.
  bool same_content(const std::vector<VocabEntry>& vocab) const;

 private:
  struct LazyPattern {
    std::once_flag once;
    std::optional<Regex> regex;
  };

  std::vector<std::pair<std::string, std::vector<std::string>>> content_;
  std::vector<ExactReplacement> exact_;
  std::unique_ptr<LazyPattern[]> patterns_;
  std::array<std::vector<FuzzyTerm>, 26> fuzzy_by_letter_;
  bool has_fuzzy_terms_ = false;
};

// The folded words of a text: the maximal runs of word characters (Unicode letters, digits,
// underscore, as the patterns' \b sees them), each ASCII lower-cased with U+212A KELVIN SIGN as k
// and U+017F LONG S as s (the only characters that match ASCII letters case-insensitively), then
// hashed. Appends to `out`.
void fold_word_hashes(std::string_view text, std::vector<WordHash>& out,
                      Regex::Subject kind = Regex::Subject::unchecked);

// 64-bit hash of the terms and misspellings of a vocabulary (the cache key).
std::uint64_t vocabulary_content_hash(const std::vector<VocabEntry>& vocab);

}  // namespace vo
