#include "text/vocabulary/vocab_correction.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <list>
#include <mutex>
#include <unordered_map>

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "text/regex.h"
#include "text/similarity.h"
#include "text/spelling/spelling_dictionary.h"
#include "text/vocabulary/compiled_vocabulary.h"
#include "text/vocabulary/compound_heads.h"
#include "text/vocabulary/exact_phase.h"
#include "text/vocabulary/misspellings.h"
#include "text/vocabulary/sentence_capital.h"

namespace vo {
namespace {

constexpr std::string_view WORD_RE = "[A-Za-z][A-Za-z'-]*";

constexpr std::size_t kMinFuzzyBytes = 3;
constexpr std::size_t kMaxFuzzyLengthGap = 3;
constexpr double kMinFuzzySimilarity = 0.93;

// Compared with the trimmed, lower-cased term.
constexpr std::array<std::string_view, 12> kNotFuzzyTerms = {
    "meet",    "openai",  "useref",   "github",    "medium",     "thread",
    "chatgpt", "usememo", "usestate", "useeffect", "usecontext", "usecallback",
};

// Recently compiled vocabularies, most recent first. A handful covers every settings copy in
// use at one time (the live settings and a retry's or test's snapshot).
constexpr std::size_t kCachedVocabularies = 4;

const Regex& word_regex() {
  // Never destroyed: detached workers may still use it while the process exits.
  static const Regex* regex = [] {
    Result<Regex> compiled = Regex::compile(WORD_RE);
    if (!compiled) {
      log_error("word regex: {}", compiled.error());
      std::abort();
    }
    return new Regex(std::move(*compiled));
  }();
  return *regex;
}

std::string exact_phase(std::string_view text, const CompiledVocabulary& vocabulary,
                        const SpellingDictionary* dictionary) {
  // Checked once here; the terms put in are well-formed, so nothing below checks again.
  return apply_exact_replacements(to_valid_utf8_lossy(text), vocabulary, dictionary);
}

// False when two texts of these lengths (in characters) that can pair up at most `shared`
// characters cannot reach the fuzzy phase's similarity. A Jaro-Winkler similarity of s needs a
// Jaro similarity of at least (s - 0.4) / 0.6 (0.883 for 0.93), because the prefix bonus adds at
// most 0.4 of what is left to 1; and the Jaro similarity is at most (m / a + m / b + 1) / 3 for m
// matched characters. The bound is kept a little lower, so that rounding can never refuse a pair
// the exact test would accept.
bool may_be_similar_enough(std::size_t a, std::size_t b, std::size_t shared) {
  constexpr double kLowestJaro = (kMinFuzzySimilarity - 0.4) / 0.6 - 0.003;
  const double m = static_cast<double>(shared);
  return (m / static_cast<double>(a) + m / static_cast<double>(b) + 1.0) / 3.0 >= kLowestJaro;
}

// The first fuzzy term that is the heard word (ASCII lower-cased) in another letter case, or
// nullptr.
const FuzzyTerm* same_word_term(const std::string& lowered, const CompiledVocabulary& vocabulary) {
  for (const FuzzyTerm& term :
       vocabulary.fuzzy_terms_near(lowered.front(), lowered.size(), lowered.size())) {
    if (term.lowered == lowered) return &term;
  }
  return nullptr;
}

// The fuzzy term that replaces the heard word (ASCII lower-cased), or nullptr when it stays.
const FuzzyTerm* fuzzy_match(const std::string& lowered, const CompiledVocabulary& vocabulary,
                             std::u32string& word_chars) {
  if (lowered.size() < kMinFuzzyBytes) return nullptr;
  const bool common = is_common_word(lowered);
  const std::uint32_t word_heads = heads_formed_by(lowered);
  word_chars.assign(lowered.begin(), lowered.end());  // WORD_RE words are ASCII
  const WordSymbolCounts word_symbols = count_word_symbols(word_chars);
  // Every test that can say "replace" needs equal first letters, so only the terms that begin
  // with the word's letter are tried; their order is the fuzzy order.
  // Only terms within the length gap can match; the order puts them next to each other.
  for (const FuzzyTerm& term : vocabulary.fuzzy_terms_near(
           lowered.front(), lowered.size() - std::min(lowered.size(), kMaxFuzzyLengthGap),
           lowered.size() + kMaxFuzzyLengthGap)) {
    if (term.lowered.size() < kMinFuzzyBytes) continue;
    if (lowered == term.lowered) return &term;
    if (common) continue;
    if ((word_heads & term.head_mask) != 0) continue;
    const std::size_t gap = lowered.size() > term.lowered.size()
                                ? lowered.size() - term.lowered.size()
                                : term.lowered.size() - lowered.size();
    if (gap > kMaxFuzzyLengthGap) continue;
    if (term.chars.front() != word_chars.front()) continue;
    if (!may_be_similar_enough(word_chars.size(), term.chars.size(),
                               shared_word_symbols(word_symbols, term.symbols))) {
      continue;
    }
    if (jaro_winkler_similarity(std::u32string_view(word_chars), std::u32string_view(term.chars)) >=
        kMinFuzzySimilarity) {
      return &term;
    }
  }
  return nullptr;
}

// The term a near match of the heard word gives once the dictionary has its say, or nullptr when
// the word stays. A correctly spelled word of the language is what the speaker said ("team",
// "zoo"), not a near miss of a term; and a word it spells in lower case is an ordinary word even
// where a term has its letters in another case ("zoom", "teams", "react"). Only the term itself
// in another letter case that is no ordinary word still takes its letters ("monday").
const FuzzyTerm* spelled_outcome(std::string_view word, const std::string& lowered,
                                 const FuzzyTerm* term, const CompiledVocabulary& vocabulary,
                                 const SpellingDictionary& dictionary) {
  if (term->lowered != lowered) {
    if (!dictionary.is_correct_word(word)) return term;
    term = same_word_term(lowered, vocabulary);
    if (term == nullptr) return nullptr;
  }
  // Heard words are ASCII: their ASCII lower case is their lower case.
  if (term->term != word && dictionary.is_correct_word(lowered)) return nullptr;
  return term;
}

// Whether some stretch of `text` that holds the word [begin, end) spells the whole term, in any
// ASCII letter case.
bool spells_term_around(std::string_view text, std::size_t begin, std::size_t end,
                        const FuzzyTerm& term) {
  const std::size_t length = term.lowered.size();
  if (length <= end - begin || length > text.size()) return false;
  const std::size_t first = end > length ? end - length : 0;
  const std::size_t last = std::min(begin, text.size() - length);
  for (std::size_t start = first; start <= last; ++start) {
    if (equals_ignore_ascii_case(text.substr(start, length), term.lowered)) return true;
  }
  return false;
}

std::string fuzzy_phase(std::string text, const CompiledVocabulary& vocabulary,
                        const SpellingDictionary* dictionary) {
  if (!vocabulary.has_fuzzy_terms()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t copied_up_to = 0;
  std::u32string word_chars;
  // The outcome depends on the lower-cased word alone, and transcripts repeat their words.
  std::unordered_map<std::string, const FuzzyTerm*> outcomes;
  // The dictionary's say on near matches, by the heard word (the dictionary minds its case).
  std::unordered_map<std::string, const FuzzyTerm*> spelled_outcomes;
  const auto visit = [&](std::string_view scanned, Regex::Match match) {
    const std::string_view word = scanned.substr(match.begin, match.end - match.begin);
    if (word.size() < kMinFuzzyBytes) return;
    std::string lowered = to_lower_ascii(word);
    auto found = outcomes.find(lowered);
    if (found == outcomes.end()) {
      const FuzzyTerm* outcome = fuzzy_match(lowered, vocabulary, word_chars);
      found = outcomes.emplace(lowered, outcome).first;
    }
    const FuzzyTerm* term = found->second;
    if (term == nullptr) return;
    if (dictionary != nullptr) {
      auto spelled = spelled_outcomes.find(std::string(word));
      if (spelled == spelled_outcomes.end()) {
        spelled = spelled_outcomes
                      .emplace(std::string(word),
                               spelled_outcome(word, lowered, term, vocabulary, *dictionary))
                      .first;
      }
      term = spelled->second;
      if (term == nullptr) return;
    }
    // A term can hold the word among other characters ("Term3" holds "Term", "Pi Picoboard"
    // holds "Picoboard"): where the text already spells the whole term around the word, the
    // word stays as it is.
    if (spells_term_around(scanned, match.begin, match.end, *term)) return;
    out.append(scanned.substr(copied_up_to, match.begin - copied_up_to));
    if (dictionary != nullptr && opens_sentence(scanned.substr(0, match.begin), true) &&
        takes_sentence_capital(word, term->term, *dictionary)) {
      out.append(with_sentence_capital(term->term));
    } else {
      out.append(term->term);
    }
    copied_up_to = match.end;
  };
  // The text comes from the exact phase, well-formed.
  word_regex().for_each_match(text, visit, Regex::Subject::valid_utf8);
  if (copied_up_to == 0 && out.empty()) return text;
  out.append(std::string_view(text).substr(copied_up_to));
  return out;
}

class VocabularyCache {
 public:
  std::shared_ptr<const CompiledVocabulary> get(const std::vector<VocabEntry>& vocab) {
    const std::uint64_t hash = vocabulary_content_hash(vocab);
    {
      std::lock_guard lock(mutex_);
      for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (it->hash != hash || !it->vocabulary->same_content(vocab)) continue;
        recent_.splice(recent_.begin(), recent_, it);
        return recent_.front().vocabulary;
      }
    }
    // Built outside the lock: another thread's lookup need not wait for it. Two threads that
    // miss together both build; either result is correct.
    auto built = std::make_shared<const CompiledVocabulary>(vocab);
    std::lock_guard lock(mutex_);
    recent_.push_front({hash, built});
    if (recent_.size() > kCachedVocabularies) recent_.pop_back();
    return built;
  }

 private:
  struct Cached {
    std::uint64_t hash;
    std::shared_ptr<const CompiledVocabulary> vocabulary;
  };
  std::mutex mutex_;
  std::list<Cached> recent_;
};

VocabularyCache& vocabulary_cache() {
  // Never destroyed: detached worker threads may still correct text while the process exits.
  static auto* cache = new VocabularyCache;
  return *cache;
}

}  // namespace

std::shared_ptr<const CompiledVocabulary> compile_vocabulary(const std::vector<VocabEntry>& vocab) {
  return vocabulary_cache().get(vocab);
}

std::string apply_vocab_corrections(std::string_view text, const CompiledVocabulary& vocabulary,
                                    const SpellingDictionary* dictionary) {
  return fuzzy_phase(exact_phase(text, vocabulary, dictionary), vocabulary, dictionary);
}

std::string apply_vocab_corrections(std::string_view text, const std::vector<VocabEntry>& vocab,
                                    const SpellingDictionary* dictionary) {
  if (vocab.empty()) return std::string(text);
  return apply_vocab_corrections(text, *compile_vocabulary(vocab), dictionary);
}

std::string replace_whole_word(std::string_view text, std::string_view pattern_text,
                               std::string_view replacement) {
  if (pattern_text.size() < 2) return std::string(text);
  Result<Regex> pattern = Regex::compile("(?i)\\b" + escape_regex(pattern_text) + "\\b");
  if (!pattern) return std::string(text);
  return pattern->replace_all(text, replacement);
}

bool is_fuzzy_term(std::string_view term) {
  const std::string_view trimmed = trim_white_space(term);
  if (trimmed.size() < kMinFuzzyBytes) return false;
  const std::string lowered = to_lower_ascii(trimmed);
  if (std::find(kNotFuzzyTerms.begin(), kNotFuzzyTerms.end(), lowered) != kNotFuzzyTerms.end()) {
    return false;
  }
  if (trimmed.find_first_of(" -.") != std::string_view::npos) return true;
  if (!is_ascii_lower(static_cast<unsigned char>(trimmed.front()))) return true;
  return std::none_of(trimmed.begin(), trimmed.end(),
                      [](char c) { return is_ascii_upper(static_cast<unsigned char>(c)); });
}

}  // namespace vo
