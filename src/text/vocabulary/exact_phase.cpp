#include "text/vocabulary/exact_phase.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/spelling/spelling_dictionary.h"
#include "text/vocabulary/compiled_vocabulary.h"
#include "text/vocabulary/sentence_capital.h"

namespace vo {
namespace {

using TokenId = std::uint32_t;
constexpr TokenId kNoToken = std::numeric_limits<TokenId>::max();
// Room between the order keys of neighbouring runs, so that the runs of a term put in between
// get keys of their own; when a gap is used up, the whole text is numbered anew.
constexpr std::uint64_t kOrderStep = std::uint64_t{1} << 24;

// One run of the text. Runs are kept maximal: a word run never stands next to a word run.
struct Token {
  std::string_view text;
  WordHash hash = 0;        // of the folded word; 0 for other characters
  std::uint64_t order = 0;  // grows along the text
  TokenId prev = kNoToken;
  TokenId next = kNoToken;
  TokenId next_same = kNoToken;  // the next run holding the same folded word (any order)
  bool word = false;
  bool alive = true;
};

// The runs [first, last] of one match.
struct Span {
  TokenId first = kNoToken;
  TokenId last = kNoToken;
};

class ExactPass {
 public:
  ExactPass(std::string_view text, const CompiledVocabulary& vocabulary,
            const SpellingDictionary* dictionary)
      : vocabulary_(vocabulary),
        dictionary_(dictionary),
        queued_(vocabulary.exact().size(), false) {
    load(std::string(text));
    for (const std::uint32_t index : vocabulary.regex_replacements()) queue(index);
  }

  std::string run() {
    const std::vector<ExactReplacement>& replacements = vocabulary_.exact();
    while (!pending_.empty()) {
      const std::uint32_t index = pending_.top();
      pending_.pop();
      current_ = index;
      const ExactReplacement& replacement = replacements[index];
      if (replacement.pattern_text.size() < 2) continue;
      if (replacement.pattern_runs.empty()) {
        run_regex(index, replacement);
      } else {
        run_by_runs(replacement);
      }
    }
    return changed_ ? text() : std::move(source_);
  }

 private:
  // The text anew from `text`: its runs, their index and the replacements their words start.
  void load(std::string text) {
    source_ = std::move(text);
    tokens_.clear();
    made_.clear();
    chains_.clear();
    head_ = kNoToken;
    changed_ = false;
    tokens_.reserve(source_.size() / 2 + 16);
    TokenId last = kNoToken;
    for_each_text_run(
        source_,
        [&](std::string_view scanned, std::size_t begin, std::size_t end, bool word) {
          const std::string_view run = scanned.substr(begin, end - begin);
          const TokenId id =
              add_token(run, word, word ? folded_word_hash(run) : 0,
                        (static_cast<std::uint64_t>(tokens_.size()) + 1) * kOrderStep);
          link(last, id);
          last = id;
        },
        Regex::Subject::valid_utf8);
    for (TokenId id = 0; id < tokens_.size(); ++id) {
      if (tokens_[id].word) index_word(id);
    }
  }

  TokenId add_token(std::string_view text, bool word, WordHash hash, std::uint64_t order) {
    Token token;
    token.text = text;
    token.word = word;
    token.hash = hash;
    token.order = order;
    tokens_.push_back(token);
    return static_cast<TokenId>(tokens_.size() - 1);
  }

  void link(TokenId before, TokenId after) {
    if (before == kNoToken) {
      head_ = after;
    } else {
      tokens_[before].next = after;
    }
    if (after != kNoToken) tokens_[after].prev = before;
  }

  // Makes the word run findable and, when the word is new to the text, queues the replacements
  // that start with it.
  void index_word(TokenId id) {
    Token& token = tokens_[id];
    auto [chain, inserted] = chains_.try_emplace(token.hash, id);
    if (!inserted) {
      token.next_same = chain->second;
      chain->second = id;
      // Queued when the word first came in, with every replacement still to run then.
      return;
    }
    const std::vector<std::uint32_t>* starting = vocabulary_.replacements_starting_with(token.hash);
    if (starting == nullptr) return;
    // Replacements up to the one running now have had their turn.
    auto it = current_ < 0 ? starting->begin()
                           : std::upper_bound(starting->begin(), starting->end(),
                                              static_cast<std::uint32_t>(current_));
    for (; it != starting->end(); ++it) queue(*it);
  }

  void queue(std::uint32_t index) {
    if (queued_[index]) return;
    queued_[index] = true;
    pending_.push(index);
  }

  std::string text() const {
    std::string out;
    out.reserve(source_.size() + source_.size() / 8);
    for (TokenId id = head_; id != kNoToken; id = tokens_[id].next) out.append(tokens_[id].text);
    return out;
  }

  // Whether the replacement takes only its pattern as written: one of the user's misspellings
  // that the dictionary spells, an ordinary word of the language.
  bool only_as_written(const ExactReplacement& replacement) const {
    return replacement.users_own && dictionary_ != nullptr &&
           dictionary_->is_correct_word(replacement.pattern_text);
  }

  // Whether an occurrence of the term itself is an ordinary word (or words) of the language in
  // some letter case, which the term leaves as it is. Asked once per occurrence text.
  bool is_ordinary_occurrence(std::string_view occurrence) {
    if (dictionary_ == nullptr) return false;
    auto [known, inserted] = ordinary_occurrences_.try_emplace(std::string(occurrence), false);
    if (inserted) known->second = spells_in_lower_case(*dictionary_, occurrence);
    return known->second;
  }

  // Whether the replacement leaves this occurrence alone.
  bool leaves_alone(const ExactReplacement& replacement, std::string_view occurrence) {
    return replacement.term_itself && occurrence != replacement.term &&
           is_ordinary_occurrence(occurrence);
  }

  // Whether the term put in place of `occurrence`, with `before` in front of it, takes the
  // capital of the sentence it opens.
  bool takes_capital(std::string_view before, bool reaches_text_start, std::string_view occurrence,
                     const ExactReplacement& replacement) const {
    return dictionary_ != nullptr && opens_sentence(before, reaches_text_start) &&
           takes_sentence_capital(occurrence, replacement.term, *dictionary_);
  }

  void run_regex(std::uint32_t index, const ExactReplacement& replacement) {
    const Regex* pattern = only_as_written(replacement) ? vocabulary_.pattern_as_written(index)
                                                        : vocabulary_.pattern(index);
    if (pattern == nullptr) return;
    std::string materialized;
    if (changed_) materialized = text();
    const std::string& current = changed_ ? materialized : source_;
    std::string next;
    std::size_t copied = 0;
    bool replaced = false;
    pattern->for_each_match(
        current,
        [&](std::string_view scanned, Regex::Match match) {
          const std::string_view occurrence = scanned.substr(match.begin, match.end - match.begin);
          if (leaves_alone(replacement, occurrence)) return;
          next.append(scanned.substr(copied, match.begin - copied));
          if (takes_capital(scanned.substr(0, match.begin), true, occurrence, replacement)) {
            next.append(with_sentence_capital(replacement.term));
          } else {
            next.append(replacement.term);
          }
          copied = match.end;
          replaced = true;
        },
        Regex::Subject::valid_utf8);
    if (!replaced) return;
    next.append(std::string_view(current).substr(copied));
    if (next == current) return;  // the term already stood in its own letters
    load(std::move(next));
  }

  // The match of `pattern` whose first word is the run `id`, as the pattern's \b...\b sees it:
  // every run equal (words ignoring case, other characters exactly), and a pattern that begins
  // or ends with other characters needs a word next to that end.
  bool match_at(TokenId id, const std::vector<TextRun>& pattern, std::size_t first_word,
                Span& span) const {
    span.first = id;
    if (first_word == 1) {
      const TokenId before = tokens_[id].prev;
      if (before == kNoToken || tokens_[before].text != pattern[0].text) return false;
      if (tokens_[before].prev == kNoToken) return false;
      span.first = before;
    }
    TokenId at = id;
    for (std::size_t k = first_word; k < pattern.size(); ++k) {
      if (at == kNoToken) return false;
      const Token& token = tokens_[at];
      const TextRun& run = pattern[k];
      if (token.word != run.word) return false;
      if (run.word ? token.hash != run.hash || !folded_word_equals(token.text, run.text)
                   : token.text != run.text) {
        return false;
      }
      span.last = at;
      at = token.next;
    }
    return pattern.back().word || at != kNoToken;
  }

  void run_by_runs(const ExactReplacement& replacement) {
    const std::vector<TextRun>& pattern = replacement.pattern_runs;
    const std::size_t first_word = pattern[0].word ? 0 : 1;
    const auto chain = chains_.find(pattern[first_word].hash);
    if (chain == chains_.end()) return;
    spans_.clear();
    // Asked of the dictionary only once a match in another letter case needs the answer.
    std::optional<bool> as_written;
    for (TokenId id = chain->second; id != kNoToken; id = tokens_[id].next_same) {
      Span span;
      if (!tokens_[id].alive || !match_at(id, pattern, first_word, span)) continue;
      if (replacement.users_own && !reads_as(span, replacement.pattern_text)) {
        if (!as_written) as_written = only_as_written(replacement);
        // As the pattern matched case-sensitively: a match in another case is no match at all.
        if (*as_written) continue;
      }
      // Only a dictionary makes an occurrence ordinary; only one that differs needs the answer.
      if (replacement.term_itself && dictionary_ != nullptr && !reads_as(span, replacement.term) &&
          is_ordinary_occurrence(span_text(span))) {
        continue;
      }
      spans_.push_back(span);
    }
    if (spans_.empty()) return;
    std::sort(spans_.begin(), spans_.end(), [&](const Span& a, const Span& b) {
      return tokens_[a.first].order < tokens_[b.first].order;
    });
    // Left to right, each match after the end of the one before, as a regular expression scan
    // takes them; all are chosen before any is replaced.
    chosen_.clear();
    for (const Span& span : spans_) {
      if (!chosen_.empty() && tokens_[span.first].order <= tokens_[chosen_.back().last].order) {
        continue;
      }
      chosen_.push_back(span);
    }
    inserted_.clear();
    for (const Span& span : chosen_) replace(span, replacement);
    settle_inserted();
  }

  std::string span_text(const Span& span) const {
    std::string out;
    for (TokenId id = span.first;; id = tokens_[id].next) {
      out.append(tokens_[id].text);
      if (id == span.last) break;
    }
    return out;
  }

  // Whether the runs of the span spell `text` byte for byte.
  bool reads_as(const Span& span, std::string_view text) const {
    std::size_t at = 0;
    for (TokenId id = span.first;; id = tokens_[id].next) {
      const std::string_view run = tokens_[id].text;
      if (text.substr(at, run.size()) != run) return false;
      at += run.size();
      if (id == span.last) break;
    }
    return at == text.size();
  }

  void replace(const Span& span, const ExactReplacement& replacement) {
    const TokenId before = tokens_[span.first].prev;
    // The sentence's capital goes on the term's first run, a word, whose folded hash it keeps.
    const std::string* capital = nullptr;
    if (before == kNoToken || !tokens_[before].word) {
      const std::string_view run_before = before == kNoToken ? "" : tokens_[before].text;
      const bool reaches_start = before == kNoToken || tokens_[before].prev == kNoToken;
      if (takes_capital(run_before, reaches_start, tokens_[span.first].text, replacement)) {
        capital = &made_.emplace_back(with_sentence_capital(replacement.term_runs.front().text));
      }
    }
    if (reads_as(span, capital ? with_sentence_capital(replacement.term) : replacement.term)) {
      return;
    }
    const std::vector<TextRun>& runs = replacement.term_runs;
    const TokenId after = tokens_[span.last].next;
    for (TokenId id = span.first;; id = tokens_[id].next) {
      tokens_[id].alive = false;
      if (id == span.last) break;
    }
    const std::uint64_t count = runs.size();
    auto gap = [&] {
      const std::uint64_t low = before == kNoToken ? 0 : tokens_[before].order;
      const std::uint64_t high =
          after == kNoToken ? low + kOrderStep * (count + 1) : tokens_[after].order;
      return std::pair{low, high};
    };
    auto [low, high] = gap();
    if (high - low <= count) {
      renumber();
      std::tie(low, high) = gap();
    }
    const std::uint64_t step = (high - low) / (count + 1);
    TokenId previous = before;
    for (std::uint64_t k = 0; k < count; ++k) {
      const TextRun& run = runs[k];
      const std::string_view text = k == 0 && capital ? std::string_view(*capital) : run.text;
      const TokenId id = add_token(text, run.word, run.hash, low + step * (k + 1));
      link(previous, id);
      inserted_.push_back(id);
      previous = id;
    }
    link(previous, after);
    changed_ = true;
  }

  void renumber() {
    std::uint64_t order = 0;
    for (TokenId id = head_; id != kNoToken; id = tokens_[id].next) {
      order += kOrderStep;
      tokens_[id].order = order;
    }
  }

  // Joins the runs put in with their neighbours of the same kind, so that runs stay maximal,
  // then indexes the words that are new to the text.
  void settle_inserted() {
    settled_.clear();
    for (const TokenId id : inserted_) {
      if (tokens_[id].alive) settled_.push_back(join_around(id));
    }
    for (const TokenId id : settled_) {
      if (tokens_[id].alive && tokens_[id].word) index_word(id);
    }
  }

  // The run that `id` becomes once joined with the runs of its kind next to it.
  TokenId join_around(TokenId id) {
    const bool word = tokens_[id].word;
    TokenId first = id;
    while (tokens_[first].prev != kNoToken && tokens_[tokens_[first].prev].word == word) {
      first = tokens_[first].prev;
    }
    TokenId last = id;
    while (tokens_[last].next != kNoToken && tokens_[tokens_[last].next].word == word) {
      last = tokens_[last].next;
    }
    if (first == last) return id;
    std::string& joined = made_.emplace_back();
    for (TokenId at = first;; at = tokens_[at].next) {
      joined.append(tokens_[at].text);
      tokens_[at].alive = false;
      if (at == last) break;
    }
    const TokenId before = tokens_[first].prev;
    const TokenId after = tokens_[last].next;
    const TokenId merged =
        add_token(joined, word, word ? folded_word_hash(joined) : 0, tokens_[first].order);
    link(before, merged);
    link(merged, after);
    return merged;
  }

  const CompiledVocabulary& vocabulary_;
  const SpellingDictionary* dictionary_;
  std::string source_;
  std::vector<Token> tokens_;
  std::deque<std::string> made_;  // the text of joined runs and of capitalised ones
  // Occurrences of terms by whether they are ordinary words in lower case.
  std::unordered_map<std::string, bool> ordinary_occurrences_;
  std::unordered_map<WordHash, TokenId> chains_;
  TokenId head_ = kNoToken;
  bool changed_ = false;  // since the last load

  std::vector<bool> queued_;
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> pending_;
  std::int64_t current_ = -1;

  std::vector<Span> spans_;
  std::vector<Span> chosen_;
  std::vector<TokenId> inserted_;
  std::vector<TokenId> settled_;
};

}  // namespace

std::string apply_exact_replacements(std::string_view text, const CompiledVocabulary& vocabulary,
                                     const SpellingDictionary* dictionary) {
  if (vocabulary.exact().empty()) return std::string(text);
  return ExactPass(text, vocabulary, dictionary).run();
}

}  // namespace vo
