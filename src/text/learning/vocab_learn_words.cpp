// The word-level tests of vocabulary learning: words, the learning stop words, prefix variants
// and whether one replaced word is a learnable mishearing.

#include <algorithm>
#include <array>
#include <functional>

#include "common/unicode.h"
#include "common/utf8.h"
#include "settings/shared_records.h"
#include "text/learning/learning_text.h"
#include "text/learning/vocab_learn.h"
#include "text/similarity.h"

namespace vo {

namespace {

constexpr std::array<std::string_view, 76> kLearningStopWords = {
    "a",     "an",    "the",  "and",  "or",   "but",   "if",    "then",   "so",     "to",   "of",
    "in",    "on",    "at",   "for",  "from", "by",    "with",  "as",     "is",     "are",  "was",
    "were",  "be",    "been", "am",   "do",   "does",  "did",   "have",   "has",    "had",  "i",
    "me",    "my",    "we",   "you",  "he",   "she",   "it",    "they",   "them",   "this", "that",
    "these", "those", "not",  "no",   "yes",  "ok",    "oh",    "um",     "uh",     "ah",   "like",
    "just",  "also",  "very", "too",  "can",  "will",  "would", "could",  "should", "may",  "might",
    "into",  "out",   "up",   "down", "over", "under", "about", "cannot", "cant",   "get"};

// A word may hold letters, digits, apostrophes and hyphens.
bool is_word_character(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'\'' || c == U'-';
  }
  return is_alphanumeric(c);
}

// The learnable-correction similarity floors.
constexpr double kLearnableSimilarity = 0.55;
constexpr double kLearnableWithPrefixSimilarity = 0.45;
constexpr std::size_t kLearnableMinPrefix = 4;  // "more than 3" shared leading characters
constexpr double kLenientLooseSimilarity = 0.34;
constexpr std::size_t kMinCorrectionBytes = 4;
constexpr std::size_t kLooseMinBytes = 5;
constexpr std::size_t kLooseMaxLengthDifference = 3;

}  // namespace

bool is_space_character(char32_t code_point) {
  // In ASCII, White_Space is exactly tab, line feed, vertical tab, form feed, carriage return
  // and space.
  if (code_point < 0x80) return code_point == U' ' || (code_point >= U'\t' && code_point <= U'\r');
  return is_white_space(code_point);
}

std::string_view trim_spaces(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const DecodedChar decoded = decode_utf8_at(text, start);
    if (!is_space_character(decoded.code_point)) break;
    start += decoded.byte_length;
  }
  text.remove_prefix(start);

  // From the end: an ASCII byte is always a character of its own, so only a run of non-ASCII
  // bytes needs decoding, forward from the ASCII byte before it, exactly as a walk from the
  // start would decode it.
  std::size_t end = text.size();
  while (end > 0) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_ascii_space(last)) break;
      --end;
      continue;
    }
    std::size_t run_start = end - 1;
    while (run_start > 0 && static_cast<unsigned char>(text[run_start - 1]) >= 0x80) --run_start;
    std::size_t kept_end = 0;
    for_each_utf8_char(text.substr(run_start, end - run_start),
                       [&](char32_t c, std::size_t offset, std::size_t length) {
                         if (!is_space_character(c)) kept_end = run_start + offset + length;
                       });
    if (kept_end != 0) {
      end = kept_end;
      break;
    }
    end = run_start;
  }
  return text.substr(0, end);
}

void for_each_word(std::string_view text, const std::function<void(std::string_view)>& visit) {
  // One pass: pieces end at white space; each keeps the span from its first to its last word
  // character.
  bool in_piece = false;
  std::size_t first = std::string_view::npos;
  std::size_t last_end = 0;
  const auto close_piece = [&] {
    if (first != std::string_view::npos) visit(text.substr(first, last_end - first));
    in_piece = false;
    first = std::string_view::npos;
  };
  for_each_utf8_char(text, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (is_space_character(c)) {
      if (in_piece) close_piece();
      return;
    }
    in_piece = true;
    if (!is_word_character(c)) return;
    if (first == std::string_view::npos) first = offset;
    last_end = offset + length;
  });
  close_piece();
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  for_each_word(text, [&](std::string_view word) { words.push_back(word); });
  return words;
}

bool is_word(std::string_view text) {
  if (text.size() < 2) return false;
  bool all = true;
  for_each_utf8_char(text, [&](char32_t c, std::size_t, std::size_t) {
    if (!is_word_character(c)) all = false;
  });
  return all;
}

bool is_learning_stop_word(std::string_view word) {
  return std::any_of(kLearningStopWords.begin(), kLearningStopWords.end(),
                     [&](std::string_view stop) { return equals_ignore_ascii_case(word, stop); });
}

bool is_prefix_variant(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) return false;  // equal or different, never a prefix variant
  const std::string_view shorter = a.size() < b.size() ? a : b;
  const std::string_view longer = a.size() < b.size() ? b : a;
  return equals_ignore_ascii_case(shorter, longer.substr(0, shorter.size()));
}

double lowered_similarity(std::string_view a, std::string_view b) {
  return normalized_levenshtein_similarity(to_lower_ascii(a), to_lower_ascii(b));
}

bool is_learnable_correction(std::string_view old_word, std::string_view new_word, bool strict) {
  if (equals_ignore_ascii_case(old_word, new_word)) return false;
  if (!is_word(old_word) || !is_word(new_word)) return false;
  if (old_word.size() < kMinCorrectionBytes || new_word.size() < kMinCorrectionBytes) {
    return false;
  }
  if (is_learning_stop_word(old_word) || is_learning_stop_word(new_word)) return false;
  // Shortened by more than one byte, or only an ending added or dropped (tests → test).
  if (new_word.size() + 1 < old_word.size()) return false;
  if (is_prefix_variant(old_word, new_word)) return false;

  const std::string old_lower = to_lower_ascii(old_word);
  const std::string new_lower = to_lower_ascii(new_word);
  const double similarity = normalized_levenshtein_similarity(old_lower, new_lower);
  if (similarity >= kLearnableSimilarity) return true;
  if (similarity >= kLearnableWithPrefixSimilarity &&
      common_prefix_len(old_lower, new_lower) >= kLearnableMinPrefix) {
    return true;
  }
  const std::size_t difference = old_word.size() > new_word.size()
                                     ? old_word.size() - new_word.size()
                                     : new_word.size() - old_word.size();
  return !strict && old_word.size() >= kLooseMinBytes && new_word.size() >= kLooseMinBytes &&
         difference <= kLooseMaxLengthDifference && similarity >= kLenientLooseSimilarity;
}

}  // namespace vo
