/*
 * Answers whether a word is too common to be vocabulary. The word is stripped of outer white space
 * and quotes, lower-cased, and looked up by binary search in a sorted copy of the list, which is
 * built on the first lookup; the public list keeps its own order.
 */
#include "settings/stop_words.h"

#include <algorithm>
#include <string>

#include "common/unicode.h"

namespace vo {

// Entries must be lower case and without outer quotes, or the normalized word could never equal
// them. The size is written out here and in the header, so adding a word means changing both.
const std::array<std::string_view, 124> STOP_WORDS = {
    "a",      "an",    "the",    "and",   "or",    "but",   "if",    "then",   "so",     "to",
    "of",     "in",    "on",     "at",    "for",   "from",  "by",    "with",   "as",     "is",
    "are",    "was",   "were",   "be",    "been",  "am",    "do",    "does",   "did",    "have",
    "has",    "had",   "i",      "me",    "my",    "we",    "you",   "he",     "she",    "it",
    "they",   "them",  "their",  "this",  "that",  "these", "those", "not",    "no",     "yes",
    "ok",     "oh",    "um",     "uh",    "ah",    "like",  "just",  "also",   "very",   "too",
    "can",    "can't", "cannot", "cant",  "will",  "would", "could", "should", "may",    "might",
    "into",   "out",   "up",     "down",  "over",  "under", "about", "get",    "got",    "any",
    "some",   "all",   "more",   "most",  "other", "what",  "when",  "where",  "which",  "who",
    "why",    "how",   "there",  "here",  "than",  "still", "even",  "only",   "really", "page",
    "code",   "issue", "issues", "wrong", "right", "hear",  "know",  "think",  "want",   "need",
    "make",   "made",  "take",   "come",  "go",    "see",   "look",  "use",    "used",   "using",
    "report", "form",  "part",   "parts",
};

namespace {

// STOP_WORDS in byte order, for binary search.
const std::array<std::string_view, 124>& sorted_stop_words() {
  // A local static is initialized once even when several threads make the first call together.
  static const auto sorted = [] {
    auto words = STOP_WORDS;
    std::sort(words.begin(), words.end());
    return words;
  }();
  return sorted;
}

bool is_quote(char c) {
  return c == '\'' || c == '"';
}

}  // namespace

bool is_stop_word(std::string_view word) {
  std::string_view rest = trim_white_space(word);
  while (!rest.empty() && is_quote(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && is_quote(rest.back())) rest.remove_suffix(1);
  // A word made only of quotes or white space counts as a stop word. Quotes inside a word survive
  // the stripping: 'Can't' in single quotes becomes can't and is found.
  if (rest.empty()) return true;
  const std::string lowered = to_lower_ascii(rest);
  const auto& words = sorted_stop_words();
  return std::binary_search(words.begin(), words.end(), std::string_view(lowered));
}

}  // namespace vo
