/*
 * Turns a vocabulary into the tables that the exact and fuzzy phases search, and holds the run
 * splitting and hashing that both sides of a lookup share. The constructor numbers the exact
 * replacements in the order they apply; that number also indexes the lazily compiled patterns and
 * is what the first-word lists hold. A heard word finds its replacement only when it folds and
 * hashes as the pattern's word did, so folded_word_hash and folded_word_equals must change
 * together. Fuzzy terms go into buckets by first letter, which fuzzy_terms_near narrows by length
 * where their order allows.
 */
#include "text/vocabulary/compiled_vocabulary.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unordered_set>

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "settings/stop_words.h"
#include "text/vocabulary/compound_heads.h"
#include "text/vocabulary/misspellings.h"
#include "text/vocabulary/vocab_correction.h"

namespace vo {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// One FNV-1a step: the xor comes before the multiplication, whose overflow wraps modulo 2^64 as
// the algorithm expects.
void hash_byte(std::uint64_t& hash, unsigned char byte) {
  hash ^= byte;
  hash *= kFnvPrime;
}

void hash_text(std::uint64_t& hash, std::string_view text) {
  for (const char c : text) hash_byte(hash, static_cast<unsigned char>(c));
}

}  // namespace

// The same definition of a word character as the patterns' \b, from the same engine.
const Regex& word_run_regex() {
  // Never destroyed: detached workers may still use it while the process exits.
  static const Regex* regex = [] {
    Result<Regex> compiled = Regex::compile(R"(\w+)");
    if (!compiled) {
      // Every split into runs depends on this pattern, so there is nothing to fall back on.
      log_error("word run regex: {}", compiled.error());
      std::abort();
    }
    return new Regex(std::move(*compiled));
  }();
  return *regex;
}

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Longer patterns than this run their regular expression, which gives up on what it cannot
// compile exactly as the pattern-by-pattern passes did.
constexpr std::size_t kLongestRunPattern = 1000;

// Empty `pattern_runs` in the result is the signal that sends the replacement to its regular
// expression.
ExactReplacement make_replacement(std::string_view pattern_text, std::string_view term) {
  ExactReplacement replacement;
  replacement.pattern_text = std::string(pattern_text);
  // The term goes into texts that are matched without a further UTF-8 check.
  replacement.term = to_valid_utf8_lossy(term);
  split_text_runs(replacement.term, replacement.term_runs);
  if (is_ascii(pattern_text) && pattern_text.size() <= kLongestRunPattern) {
    split_text_runs(pattern_text, replacement.pattern_runs);
    const bool has_word =
        std::any_of(replacement.pattern_runs.begin(), replacement.pattern_runs.end(),
                    [](const TextRun& run) { return run.word; });
    if (has_word) {
      for (TextRun& run : replacement.pattern_runs) {
        // The hash was taken over the folded word already, so lowering the text leaves it valid;
        // folded_word_equals needs the lowered form.
        if (run.word) run.text = to_lower_ascii(run.text);
      }
    } else {
      // A pattern such as "++" has no word whose hash it could be found under.
      replacement.pattern_runs.clear();
    }
  }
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

void split_text_runs(std::string_view text, std::vector<TextRun>& out, Regex::Subject kind) {
  for_each_text_run(
      text,
      [&](std::string_view scanned, std::size_t begin, std::size_t end, bool word) {
        // The offsets belong to `scanned`, which need not be the `text` passed in.
        const std::string_view run = scanned.substr(begin, end - begin);
        out.push_back({std::string(run), word, word ? folded_word_hash(run) : 0});
      },
      kind);
}

WordSymbolCounts count_word_symbols(std::u32string_view chars) {
  WordSymbolCounts counts{};
  for (const char32_t c : chars) {
    // Starts one past the last slot, meaning "not counted"; upper-case letters stay there too, so
    // callers lower-case first.
    std::size_t symbol = counts.size();
    if (c >= U'a' && c <= U'z') {
      symbol = static_cast<std::size_t>(c - U'a');
    } else if (c == U'\'') {
      symbol = 26;
    } else if (c == U'-') {
      symbol = 27;
    }
    // A full counter stays at 65535 instead of wrapping to 0.
    if (symbol < counts.size() && counts[symbol] < UINT16_MAX) ++counts[symbol];
  }
  return counts;
}

// Order is ignored, so this is an upper bound: "hello" and "help" share h, e and one l, which
// gives 3.
std::size_t shared_word_symbols(const WordSymbolCounts& a, const WordSymbolCounts& b) {
  std::size_t shared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) shared += std::min(a[i], b[i]);
  return shared;
}

// An equal hash only suggests an equal word; the exact phase confirms it with folded_word_equals.
WordHash folded_word_hash(std::string_view word) {
  std::uint64_t hash = kFnvOffset;
  for (std::size_t i = 0; i < word.size();) {
    const auto byte = static_cast<unsigned char>(word[i]);
    if (byte < 0x80) {
      hash_byte(hash, static_cast<unsigned char>(to_lower_ascii(static_cast<char>(byte))));
      ++i;
      continue;
    }
    const DecodedChar decoded = decode_utf8_at(word, i);
    if (decoded.code_point == U'\u212A') {
      hash_byte(hash, 'k');
    } else if (decoded.code_point == U'\u017F') {
      hash_byte(hash, 's');
    } else {
      // Other non-ASCII characters are hashed as written, so "É" and "é" give different hashes.
      hash_text(hash, word.substr(i, decoded.byte_length));
    }
    i += decoded.byte_length;
  }
  return hash;
}

// The lengths cannot be compared up front: the Kelvin sign takes three bytes in `text` but matches
// the single byte k, so `i` and `at` advance separately.
bool folded_word_equals(std::string_view text, std::string_view lowered) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (at == lowered.size()) return false;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (to_lower_ascii(static_cast<char>(byte)) != lowered[at]) return false;
      ++i;
    } else {
      const DecodedChar decoded = decode_utf8_at(text, i);
      const char partner = decoded.code_point == U'\u212A'   ? 'k'
                           : decoded.code_point == U'\u017F' ? 's'
                                                             : '\0';
      if (partner == '\0' || partner != lowered[at]) return false;
      i += decoded.byte_length;
    }
    ++at;
  }
  // False when `text` is only a beginning of `lowered`: "team" against "teams" stops with `at` at
  // 4 of 5.
  return at == lowered.size();
}

std::uint64_t vocabulary_content_hash(const std::vector<VocabEntry>& vocab) {
  std::uint64_t hash = kFnvOffset;
  for (const VocabEntry& entry : vocab) {
    hash_text(hash, entry.term);
    // The marker bytes keep the boundaries in the hash: term "ab" with misspelling "c" would
    // otherwise feed the same bytes as "a" with "bc".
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
  // Kept untrimmed and in vocabulary order, because same_content compares against the list as
  // given.
  for (const VocabEntry& entry : vocab) content_.emplace_back(entry.term, entry.misspellings);

  const std::vector<std::size_t> order = longest_first(vocab);
  std::unordered_set<std::string> terms;
  // Filled before the loop, so that the variants of the first term are already made with every
  // term known, even those the loop skips.
  for (const VocabEntry& entry : vocab) terms.insert(to_lower_ascii(trim_white_space(entry.term)));

  // Exact phase: the known wrong forms of each term, then the term itself in any case.
  for (const std::size_t index : order) {
    const std::string_view term = trim_white_space(vocab[index].term);
    if (term.size() < 2 || is_stop_word(term)) continue;
    for (const MisspellingVariant& variant :
         tagged_misspelling_variants(term, vocab[index].misspellings, terms)) {
      // A wrong form that is itself a stop word would rewrite that common word wherever it occurs.
      if (is_stop_word(variant.text)) continue;
      exact_.push_back(make_replacement(variant.text, term));
      exact_.back().users_own = variant.users_own;
    }
    exact_.push_back(make_replacement(term, term));
    exact_.back().term_itself = true;
  }
  // Allocated once `exact_` is complete, since a once_flag can be neither moved nor copied and the
  // array cannot grow.
  patterns_ = std::make_unique<LazyPattern[]>(exact_.size());
  for (std::uint32_t index = 0; index < exact_.size(); ++index) {
    const std::vector<TextRun>& runs = exact_[index].pattern_runs;
    if (runs.empty()) {
      regex_replacements_.push_back(index);
    } else {
      // Runs alternate between word and other, so a pattern that starts with a non-word run has
      // its first word at 1: ".net" is filed under "net". Going through the indices upwards keeps
      // each list ascending, which the exact pass relies on for its binary search.
      by_first_word_[runs[runs[0].word ? 0 : 1].hash].push_back(index);
    }
  }

  // Fuzzy phase: in the same longest-first order, bucketed by first letter.
  for (const std::size_t index : order) {
    if (!is_fuzzy_term(vocab[index].term)) continue;
    FuzzyTerm fuzzy;
    fuzzy.term = to_valid_utf8_lossy(trim_white_space(vocab[index].term));
    fuzzy.lowered = to_lower_ascii(fuzzy.term);
    fuzzy.chars = decode_utf8(fuzzy.lowered);
    fuzzy.head_mask = heads_extended_by(fuzzy.lowered);
    fuzzy.symbols = count_word_symbols(fuzzy.chars);
    // Set even for a term that begins with no ASCII letter and so enters no bucket.
    has_fuzzy_terms_ = true;
    const char first = fuzzy.lowered.front();
    if (first >= 'a' && first <= 'z') {
      fuzzy_by_letter_[static_cast<std::size_t>(first - 'a')].push_back(std::move(fuzzy));
    }
  }
  for (std::size_t letter = 0; letter < fuzzy_by_letter_.size(); ++letter) {
    const std::vector<FuzzyTerm>& terms = fuzzy_by_letter_[letter];
    // The order came from the stored terms' lengths, which repairing malformed UTF-8 can change,
    // so it is checked on the lowered forms.
    fuzzy_by_length_[letter] = std::is_sorted(
        terms.begin(), terms.end(),
        [](const FuzzyTerm& a, const FuzzyTerm& b) { return a.lowered.size() > b.lowered.size(); });
  }
}

// Threads asking for the same pattern at once wait for a single compilation. A failure is
// remembered too: the regex stays empty and later calls return nullptr without another try.
const Regex* CompiledVocabulary::pattern(std::size_t index) const {
  LazyPattern& lazy = patterns_[index];
  std::call_once(lazy.once, [&] {
    const std::string source = "(?i)\\b" + escape_regex(exact_[index].pattern_text) + "\\b";
    Result<Regex> compiled = Regex::compile(source);
    if (compiled) lazy.regex = std::move(*compiled);
  });
  return lazy.regex ? &*lazy.regex : nullptr;
}

const Regex* CompiledVocabulary::pattern_as_written(std::size_t index) const {
  LazyPattern& lazy = patterns_[index];
  // Has its own flag, so that either form can be compiled without the other.
  std::call_once(lazy.once_as_written, [&] {
    const std::string source = "\\b" + escape_regex(exact_[index].pattern_text) + "\\b";
    Result<Regex> compiled = Regex::compile(source);
    if (compiled) lazy.regex_as_written = std::move(*compiled);
  });
  return lazy.regex_as_written ? &*lazy.regex_as_written : nullptr;
}

const std::vector<std::uint32_t>* CompiledVocabulary::replacements_starting_with(
    WordHash first_word) const {
  const auto found = by_first_word_.find(first_word);
  return found == by_first_word_.end() ? nullptr : &found->second;
}

// `letter` must be a to z, as it is turned into an array index unchecked.
const std::vector<FuzzyTerm>& CompiledVocabulary::fuzzy_terms_for(char letter) const {
  return fuzzy_by_letter_[static_cast<std::size_t>(letter - 'a')];
}

std::span<const FuzzyTerm> CompiledVocabulary::fuzzy_terms_near(char letter, std::size_t shortest,
                                                                std::size_t longest) const {
  const std::size_t bucket = static_cast<std::size_t>(letter - 'a');
  const std::vector<FuzzyTerm>& terms = fuzzy_by_letter_[bucket];
  // The whole bucket comes back here, so callers cannot take the length limits as guaranteed.
  if (!fuzzy_by_length_[bucket]) return terms;
  // Longest first: the terms longer than `longest` lead, those shorter than `shortest` trail.
  const auto first = std::partition_point(
      terms.begin(), terms.end(), [&](const FuzzyTerm& t) { return t.lowered.size() > longest; });
  // With lengths 9, 7, 7, 5, 3 and limits 5 to 7, `first` skips the 9 and `last` stops before the
  // 3, leaving 7, 7, 5.
  const auto last = std::partition_point(
      first, terms.end(), [&](const FuzzyTerm& t) { return t.lowered.size() >= shortest; });
  return {first, last};
}

// The same entries in another order count as different, since vocabulary order decides between
// terms of equal length.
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
