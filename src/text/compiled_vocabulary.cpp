/*
 * Turns a list of vocabulary entries into tables for correcting text, so that the costly work is
 * done once per vocabulary. The constructor sorts the entries once and walks that order twice,
 * first for exact replacements and then for fuzzy terms. Exact replacements carry word hashes made
 * by the same folding that `fold_word_hashes` applies to a text, so the two can be compared before
 * a pattern has to run. The patterns themselves are compiled on demand by `pattern`.
 * `vocabulary_content_hash` and `same_content` identify a vocabulary by its raw entries, the first
 * quickly and the second exactly.
 */
#include "text/compiled_vocabulary.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "settings/stop_words.h"
#include "text/compound_heads.h"
#include "text/misspellings.h"
#include "text/vocab_correction.h"

namespace vo {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// One FNV-1a step: xor first, then multiply modulo 2^64, so the result depends on the order of the
// bytes.
void hash_byte(std::uint64_t& hash, unsigned char byte) {
  hash ^= byte;
  hash *= kFnvPrime;
}

void hash_text(std::uint64_t& hash, std::string_view text) {
  for (const char c : text) hash_byte(hash, static_cast<unsigned char>(c));
}

// The same definition of a word character as the patterns' \b, from the same engine.
const Regex& word_run_regex() {
  // Never destroyed: detached workers may still use it while the process exits.
  static const Regex* regex = [] {
    Result<Regex> compiled = Regex::compile(R"(\w+)");
    if (!compiled) {
      log_error("word run regex: {}", compiled.error());
      std::abort();
    }
    return new Regex(std::move(*compiled));
  }();
  return *regex;
}

WordHash folded_hash(std::string_view word) {
  std::uint64_t hash = kFnvOffset;
  for_each_utf8_char(word, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (c == U'\u212A') {
      hash_byte(hash, 'k');
    } else if (c == U'\u017F') {
      hash_byte(hash, 's');
    } else if (c < 0x80) {
      hash_byte(hash, static_cast<unsigned char>(to_lower_ascii(static_cast<char>(c))));
    } else {
      // Other characters are hashed as their UTF-8 bytes with no case folding, so "É" and "é" give
      // different hashes.
      hash_text(hash, word.substr(offset, length));
    }
  });
  return hash;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct Edges {
  bool starts_with_word_char = false;
  bool ends_with_word_char = false;
};

Edges word_edges(std::string_view text) {
  Edges edges;
  word_run_regex().for_each_match(text, [&](std::string_view scanned, Regex::Match match) {
    if (match.begin == 0) edges.starts_with_word_char = true;
    // Match offsets count within `scanned`, so the end is compared with its size and not with that
    // of `text`.
    if (match.end == scanned.size()) edges.ends_with_word_char = true;
  });
  return edges;
}

ExactReplacement make_replacement(std::string_view pattern_text, std::string_view term) {
  ExactReplacement replacement;
  replacement.pattern_text = std::string(pattern_text);
  // The term goes into texts that are matched without a further UTF-8 check.
  replacement.term = to_valid_utf8_lossy(term);
  // Only ASCII patterns are screened: the pattern ignores case for "É" too but the hashes do not,
  // so a screen could rule out a text that the pattern matches.
  if (is_ascii(pattern_text)) {
    fold_word_hashes(pattern_text, replacement.required_words);
    replacement.screened = !replacement.required_words.empty();
  }
  fold_word_hashes(term, replacement.term_words);
  const Edges pattern_edges = word_edges(pattern_text);
  const Edges term_edges = word_edges(term);
  // For example, "c++" replaced by "cpp" in "c++x" gives "cppx": the separate words "c" and "x"
  // become one word whose hash is in neither list.
  replacement.may_join_neighbours =
      (!pattern_edges.starts_with_word_char && term_edges.starts_with_word_char) ||
      (!pattern_edges.ends_with_word_char && term_edges.ends_with_word_char);
  return replacement;
}

// Entry indices ordered by the byte length of the trimmed term, longest first; equal lengths
// keep their vocabulary order.
std::vector<std::size_t> longest_first(const std::vector<VocabEntry>& vocab) {
  std::vector<std::size_t> order(vocab.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return trim_white_space(vocab[a].term).size() > trim_white_space(vocab[b].term).size();
  });
  return order;
}

}  // namespace

void fold_word_hashes(std::string_view text, std::vector<WordHash>& out, Regex::Subject kind) {
  word_run_regex().for_each_match(
      text,
      [&](std::string_view scanned, Regex::Match match) {
        out.push_back(folded_hash(scanned.substr(match.begin, match.end - match.begin)));
      },
      kind);
}

// The marker bytes keep field boundaries in the hash. Without 0x01, term "ab" with misspelling "c"
// and term "a" with misspelling "bc" would feed the same bytes. Different vocabularies can still
// collide, so equality needs `same_content`.
std::uint64_t vocabulary_content_hash(const std::vector<VocabEntry>& vocab) {
  std::uint64_t hash = kFnvOffset;
  for (const VocabEntry& entry : vocab) {
    hash_text(hash, entry.term);
    hash_byte(hash, 0x01);
    for (const std::string& misspelling : entry.misspellings) {
      hash_text(hash, misspelling);
      hash_byte(hash, 0x02);
    }
    hash_byte(hash, 0x03);
  }
  return hash;
}

CompiledVocabulary::CompiledVocabulary(const std::vector<VocabEntry>& vocab) {
  content_.reserve(vocab.size());
  // Kept untrimmed and in the given order, skipped entries included, because `same_content`
  // compares against the raw vocabulary.
  for (const VocabEntry& entry : vocab) content_.emplace_back(entry.term, entry.misspellings);

  const std::vector<std::size_t> order = longest_first(vocab);

  // Exact phase: the known wrong forms of each term, then the term itself in any case.
  for (const std::size_t index : order) {
    const std::string_view term = trim_white_space(vocab[index].term);
    // The size is in bytes: a single ASCII letter is skipped, while a single "é" takes two bytes
    // and passes.
    if (term.size() < 2 || is_stop_word(term)) continue;
    for (const std::string& variant : misspelling_variants(term, vocab[index].misspellings)) {
      // A variant that is itself a stop word gets no rule, since that rule would rewrite an
      // ordinary word wherever it occurs.
      if (!is_stop_word(variant)) exact_.push_back(make_replacement(variant, term));
    }
    exact_.push_back(make_replacement(term, term));
  }
  // Allocated only once `exact_` is complete, as both share one index. A `std::once_flag` can be
  // neither copied nor moved, so these slots could not live in a growing vector.
  patterns_ = std::make_unique<LazyPattern[]>(exact_.size());

  // Fuzzy phase: in the same longest-first order, bucketed by first letter.
  for (const std::size_t index : order) {
    if (!is_fuzzy_term(vocab[index].term)) continue;
    FuzzyTerm fuzzy;
    fuzzy.term = to_valid_utf8_lossy(trim_white_space(vocab[index].term));
    fuzzy.lowered = to_lower_ascii(fuzzy.term);
    fuzzy.chars = decode_utf8(fuzzy.lowered);
    fuzzy.head_mask = heads_extended_by(fuzzy.lowered);
    // Set before the letter check: a term starting with a digit counts here yet lands in no
    // bucket, so the flag can be true while all buckets are empty.
    has_fuzzy_terms_ = true;
    const char first = fuzzy.lowered.front();
    if (first >= 'a' && first <= 'z') {
      fuzzy_by_letter_[static_cast<std::size_t>(first - 'a')].push_back(std::move(fuzzy));
    }
  }
}

// `index` must be below `exact().size()`. Concurrent first callers wait for one compilation; a
// pattern that fails to compile leaves the slot empty and is not tried again. The pointer stays
// valid as long as this object.
const Regex* CompiledVocabulary::pattern(std::size_t index) const {
  LazyPattern& lazy = patterns_[index];
  std::call_once(lazy.once, [&] {
    const std::string source = "(?i)\\b" + escape_regex(exact_[index].pattern_text) + "\\b";
    Result<Regex> compiled = Regex::compile(source);
    if (compiled) lazy.regex = std::move(*compiled);
  });
  return lazy.regex ? &*lazy.regex : nullptr;
}

// `letter` must already be lower case, as nothing checks the range: 'c' gives 99 - 97 = 2, but 'C'
// gives 67 - 97 = -30, which wraps to an index far outside the 26 buckets.
const std::vector<FuzzyTerm>& CompiledVocabulary::fuzzy_terms_for(char letter) const {
  return fuzzy_by_letter_[static_cast<std::size_t>(letter - 'a')];
}

// Strict comparison: case, surrounding spaces and the order of entries and misspellings all count.
// Entry order matters because it decides between terms of equal length.
bool CompiledVocabulary::same_content(const std::vector<VocabEntry>& vocab) const {
  if (vocab.size() != content_.size()) return false;
  for (std::size_t i = 0; i < vocab.size(); ++i) {
    if (vocab[i].term != content_[i].first || vocab[i].misspellings != content_[i].second) {
      return false;
    }
  }
  return true;
}

}  // namespace vo
