#pragma once
// The prepared form of one vocabulary: the ordered exact replacements of the first phase, as runs
// of words to look up or as patterns (compiled when first needed), and the fuzzy terms of the
// second phase with their lowered forms. Built by `compile_vocabulary` (text/vocab_correction.h);
// immutable afterwards apart from the once-only pattern compilation, so one object serves any
// number of threads.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/app_config.h"
#include "text/regex.h"

namespace vo {

// Hash of a folded word (see `split_text_runs`).
using WordHash = std::uint64_t;

// One maximal run of word characters (Unicode letters, digits, underscore, as the patterns' \b
// sees them) or of other characters.
struct TextRun {
  std::string text;
  bool word = false;
  WordHash hash = 0;  // of the folded word; 0 for other characters
};

// One replacement of the exact phase: every whole-word `pattern_text`, any case, becomes `term`.
struct ExactReplacement {
  std::string pattern_text;
  std::string term;
  // The pattern as runs, its words ASCII lower-cased, when it is matched run by run: an ASCII
  // pattern holding a word, whose only case partners are ASCII letters, the Kelvin sign and the
  // long s. Empty otherwise: then its regular expression runs over the whole text.
  std::vector<TextRun> pattern_runs;
  // The runs of the term, which a replacement puts into the text.
  std::vector<TextRun> term_runs;
  // One of the user's own misspellings (no built-in rule gives it): where the dictation
  // language's dictionary spells it as written, it is an ordinary word, and only that written
  // form is replaced ("Teams" learned for "team's" leaves "teams" alone).
  bool users_own = false;
  // The term itself, which gives every case of it the term's letters: where the dictation
  // language's dictionary spells an occurrence in lower case, that is an ordinary word ("zoom",
  // "outlook", "teams") and stays as it is.
  bool term_itself = false;
};
// How often each character a heard word can hold (a to z, apostrophe, hyphen) occurs in a text.
using WordSymbolCounts = std::array<std::uint16_t, 28>;

// The counts over the characters of `chars`; other characters are not counted.
WordSymbolCounts count_word_symbols(std::u32string_view chars);

// The number of characters two texts with these counts can pair up at most.
std::size_t shared_word_symbols(const WordSymbolCounts& a, const WordSymbolCounts& b);

// One term of the fuzzy phase.
struct FuzzyTerm {
  std::string term;      // trimmed, as stored
  std::string lowered;   // ASCII lower-cased
  std::u32string chars;  // characters of `lowered`
  // Bit h is set when `lowered` begins with compound head h and is longer than it.
  std::uint32_t head_mask = 0;
  WordSymbolCounts symbols{};  // of `chars`
};

class CompiledVocabulary {
 public:
  explicit CompiledVocabulary(const std::vector<VocabEntry>& vocab);
  CompiledVocabulary(const CompiledVocabulary&) = delete;
  CompiledVocabulary& operator=(const CompiledVocabulary&) = delete;

  // In the order they apply: terms longest first, each with its wrong forms before itself.
  const std::vector<ExactReplacement>& exact() const { return exact_; }
  // The pattern of exact replacement `index`, in any case or only as written; nullptr when it
  // does not compile.
  const Regex* pattern(std::size_t index) const;
  const Regex* pattern_as_written(std::size_t index) const;
  // The indices of the replacements matched run by run whose first word is `first_word`, in
  // ascending order; nullptr when there is none.
  const std::vector<std::uint32_t>* replacements_starting_with(WordHash first_word) const;
  // The indices of the replacements that run their regular expression, in ascending order.
  const std::vector<std::uint32_t>& regex_replacements() const { return regex_replacements_; }
  // The fuzzy terms whose lowered form begins with the ASCII letter `letter` (a to z), in fuzzy
  // order (longest first, equal lengths in vocabulary order). Terms that begin otherwise can
  // never match a heard word, which always begins with an ASCII letter.
  const std::vector<FuzzyTerm>& fuzzy_terms_for(char letter) const;
  // Of those, the ones whose lowered form has `shortest` to `longest` bytes (or more of them, in
  // the same order).
  std::span<const FuzzyTerm> fuzzy_terms_near(char letter, std::size_t shortest,
                                              std::size_t longest) const;
  bool has_fuzzy_terms() const { return has_fuzzy_terms_; }

  // True when built from a vocabulary with the same terms and misspellings.
  bool same_content(const std::vector<VocabEntry>& vocab) const;

 private:
  struct LazyPattern {
    std::once_flag once;
    std::optional<Regex> regex;
    std::once_flag once_as_written;
    std::optional<Regex> regex_as_written;
  };

  std::vector<std::pair<std::string, std::vector<std::string>>> content_;
  std::vector<ExactReplacement> exact_;
  std::unique_ptr<LazyPattern[]> patterns_;
  std::unordered_map<WordHash, std::vector<std::uint32_t>> by_first_word_;
  std::vector<std::uint32_t> regex_replacements_;
  std::array<std::vector<FuzzyTerm>, 26> fuzzy_by_letter_;
  // Whether a letter's terms are ordered by the length of their lowered form (not so only when
  // a malformed term grew while it was made well-formed).
  std::array<bool, 26> fuzzy_by_length_{};
  bool has_fuzzy_terms_ = false;
};

// \w+ on the patterns' engine: the word runs of a text.
const Regex& word_run_regex();

// Calls `visit(text, begin, end, word)` for each maximal run of word characters (word true) and
// of other characters, in order. `text` is the scanned text the offsets refer to.
template <typename Visit>
void for_each_text_run(std::string_view text, Visit&& visit,
                       Regex::Subject kind = Regex::Subject::unchecked) {
  std::size_t done = 0;
  std::string_view scanned_text = text;
  word_run_regex().for_each_match(
      text,
      [&](std::string_view scanned, Regex::Match match) {
        scanned_text = scanned;
        if (match.begin > done) visit(scanned, done, match.begin, false);
        visit(scanned, match.begin, match.end, true);
        done = match.end;
      },
      kind);
  if (done < scanned_text.size()) visit(scanned_text, done, scanned_text.size(), false);
}

// The runs of a text, in order: maximal runs of word characters and of other characters, each
// word hashed folded: ASCII lower-cased, with U+212A KELVIN SIGN as k and U+017F LONG S as s (the
// only characters that match ASCII letters case-insensitively). Appends to `out`. `text` is
// well-formed UTF-8.
void split_text_runs(std::string_view text, std::vector<TextRun>& out,
                     Regex::Subject kind = Regex::Subject::unchecked);

// The hash of one folded word.
WordHash folded_word_hash(std::string_view word);

// Whether the word run `text` equals `lowered`, an ASCII lower-cased word, ignoring case as the
// patterns do: ASCII letters in any case, the Kelvin sign for k and the long s for s.
bool folded_word_equals(std::string_view text, std::string_view lowered);

// 64-bit hash of the terms and misspellings of a vocabulary (the cache key).
std::uint64_t vocabulary_content_hash(const std::vector<VocabEntry>& vocab);

}  // namespace vo
