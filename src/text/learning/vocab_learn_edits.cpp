// Comparing an old text with its edited version: is it an edit at all, and which replaced words
// or short phrases are candidate pairs.

#include <algorithm>
#include <array>
#include <bitset>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"
#include "settings/stop_words.h"
#include "text/learning/learning_text.h"
#include "text/learning/vocab_learn.h"
#include "text/similarity.h"
#include "text/spelling/spelling_dictionary.h"

namespace vo {

namespace {

// A new text at most this long after an old one at least kLongOldBytes long was mostly deleted.
constexpr std::size_t kMostlyDeletedBytes = 7;
constexpr std::size_t kLongOldBytes = 21;

// The split test of a word that became two.
constexpr double kSplitSimilarity = 0.42;
constexpr double kSplitHeadSimilarity = 0.55;
constexpr std::size_t kSplitMinHeadChars = 3;
constexpr std::size_t kSplitMaxFirstBytes = 4;
constexpr std::array<std::string_view, 6> kSplitFirstWordsRefused = {"the", "and", "but",
                                                                     "an",  "or",  "a"};

bool same_word(std::string_view a, std::string_view b) {
  return equals_ignore_ascii_case(a, b);
}

// The share of the old words (repeats counted) that the new text holds too, ignoring ASCII
// case; 0 without old words. One pass over the new words: a field may hold a whole document.
double kept_word_share(std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string_view> old_words = split_words(old_text);
  if (old_words.empty()) return 0.0;
  std::unordered_map<std::string, bool> found;  // lower-cased old word → seen in the new text
  // Cheap filters before a lookup: the byte lengths and lower-cased first bytes of old words.
  std::vector<bool> old_sizes;
  std::bitset<256> old_first_bytes;
  for (std::string_view word : old_words) {
    found.emplace(to_lower_ascii(word), false);
    if (old_sizes.size() <= word.size()) old_sizes.resize(word.size() + 1, false);
    old_sizes[word.size()] = true;
    old_first_bytes.set(static_cast<unsigned char>(to_lower_ascii(word[0])));
  }
  std::string lowered;
  for_each_word(new_text, [&](std::string_view word) {
    if (word.size() >= old_sizes.size() || !old_sizes[word.size()]) return;
    if (!old_first_bytes.test(static_cast<unsigned char>(to_lower_ascii(word[0])))) return;
    lowered.assign(word);
    for (char& c : lowered) c = to_lower_ascii(c);
    if (auto it = found.find(lowered); it != found.end()) it->second = true;
  });
  std::size_t kept = 0;
  for (std::string_view word : old_words) {
    if (found.at(to_lower_ascii(word))) ++kept;
  }
  return static_cast<double>(kept) / static_cast<double>(old_words.size());
}

// Whether the normalized Levenshtein similarity of the lower-cased whole texts reaches
// `floor`. The distance is at least the difference of the character counts, so when that
// alone keeps the similarity below the floor the quadratic distance is never computed; the
// answer is the same.
bool characters_similar(std::string_view old_text, std::string_view new_text, double floor) {
  const std::size_t old_chars = utf8_char_count(old_text);
  const std::size_t new_chars = utf8_char_count(new_text);
  const std::size_t longest = std::max(old_chars, new_chars);
  if (longest == 0) return 1.0 >= floor;
  const std::size_t shortest = std::min(old_chars, new_chars);
  const double best_possible =
      1.0 - static_cast<double>(longest - shortest) / static_cast<double>(longest);
  if (best_possible < floor) return false;
  return lowered_similarity(old_text, new_text) >= floor;
}

std::string join(std::initializer_list<std::string_view> words) {
  std::string joined;
  for (std::string_view word : words) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

bool is_any_stop_word(std::string_view word) {
  return is_learning_stop_word(word) || is_stop_word(word);
}

// One old word `a` that the new text wrote as the two words `b1` `b2`.
bool passes_split_test(std::string_view a, std::string_view b1, std::string_view b2) {
  if (!is_word(a) || !is_word(b1) || !is_word(b2)) return false;
  if (a.size() < 3 || b2.size() < 4) return false;
  if (is_any_stop_word(b2)) return false;
  const std::string first = to_lower_ascii(b1);
  if (std::find(kSplitFirstWordsRefused.begin(), kSplitFirstWordsRefused.end(), first) !=
      kSplitFirstWordsRefused.end()) {
    return false;
  }
  const std::string la = to_lower_ascii(a);
  const std::string joined = first + to_lower_ascii(b2);
  if (normalized_levenshtein_similarity(la, joined) >= kSplitSimilarity) return true;

  const bool same_first_char =
      decode_utf8_at(la, 0).code_point == decode_utf8_at(first, 0).code_point;
  if (!same_first_char || b1.size() > kSplitMaxFirstBytes || la.size() > joined.size()) {
    return false;
  }
  const std::string_view head = utf8_prefix_chars(la, std::max(kSplitMinHeadChars, b1.size()));
  return normalized_levenshtein_similarity(head, first) >= kSplitHeadSimilarity;
}

// A heard word that the dictation language's dictionary spells is an ordinary word ("Bild",
// "Teams"): the speaker may well say it where the correction does not apply, so it is learned
// only with the words around it.
bool is_ordinary_word(std::string_view word, const SpellingDictionary* dictionary) {
  return dictionary != nullptr && spells_as_written_or_lowered(*dictionary, word);
}

// The old word o[i], replaced by the new word n[j], with a neighbour kept on both sides: the
// following word, else the preceding one; nothing when neither is kept or the replacement is not
// worth learning with its context.
std::optional<EditPair> context_pair(const std::vector<std::string_view>& o,
                                     const std::vector<std::string_view>& n, std::size_t i,
                                     std::size_t j) {
  const bool context_worthy = o[i].size() >= 3 && n[j].size() >= 4 && !is_any_stop_word(n[j]) &&
                              !is_prefix_variant(o[i], n[j]) && n[j].size() + 1 >= o[i].size();
  if (!context_worthy) return std::nullopt;
  if (i + 1 < o.size() && j + 1 < n.size() && same_word(o[i + 1], n[j + 1]) && is_word(o[i + 1])) {
    return EditPair{join({o[i], o[i + 1]}), join({n[j], n[j + 1]})};
  }
  if (i > 0 && j > 0 && same_word(o[i - 1], n[j - 1]) && is_word(o[i - 1])) {
    return EditPair{join({o[i - 1], o[i]}), join({n[j - 1], n[j]})};
  }
  return std::nullopt;
}

// A learnable replacement of o[i] by n[j]: the word alone, or an ordinary word with its context.
void add_learnable(const std::vector<std::string_view>& o, const std::vector<std::string_view>& n,
                   std::size_t i, std::size_t j, const SpellingDictionary* dictionary,
                   std::vector<EditPair>& pairs) {
  if (!is_ordinary_word(o[i], dictionary)) {
    pairs.push_back({std::string(o[i]), std::string(n[j])});
  } else if (std::optional<EditPair> pair = context_pair(o, n, i, j)) {
    pairs.push_back(std::move(*pair));
  }
}

// Same number of words: each position once, the replaced word alone or with a kept neighbour.
void pair_positions(const std::vector<std::string_view>& o, const std::vector<std::string_view>& n,
                    const SpellingDictionary* dictionary, std::vector<EditPair>& pairs) {
  for (std::size_t i = 0; i < o.size(); ++i) {
    if (is_learnable_correction(o[i], n[i], false)) {
      add_learnable(o, n, i, i, dictionary, pairs);
      continue;
    }
    if (same_word(o[i], n[i])) continue;
    if (std::optional<EditPair> pair = context_pair(o, n, i, i)) pairs.push_back(std::move(*pair));
  }
}

// Different numbers of words: walk both lists, resynchronizing after each difference.
void align_words(const std::vector<std::string_view>& o, const std::vector<std::string_view>& n,
                 const SpellingDictionary* dictionary, std::vector<EditPair>& pairs) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < o.size() && j < n.size()) {
    if (same_word(o[i], n[j])) {
      ++i;
      ++j;
      continue;
    }
    // A replacement is learned only when the word after it matches again.
    if (i + 1 < o.size() && j + 1 < n.size() && same_word(o[i + 1], n[j + 1]) &&
        is_learnable_correction(o[i], n[j], true)) {
      add_learnable(o, n, i, j, dictionary, pairs);
      ++i;
      ++j;
    } else if (i + 1 < o.size() && j + 2 < n.size() && same_word(o[i + 1], n[j + 2]) &&
               passes_split_test(o[i], n[j], n[j + 1])) {
      pairs.push_back({join({o[i], o[i + 1]}), join({n[j], n[j + 1], n[j + 2]})});
      i += 2;
      j += 3;
    } else if (i + 1 < o.size() && same_word(o[i + 1], n[j])) {
      ++i;  // an old word was dropped
    } else if (j + 1 < n.size() && same_word(o[i], n[j + 1])) {
      ++j;  // a new word was inserted
    } else {
      ++i;  // replaced, but not learnable
      ++j;
    }
  }
}

}  // namespace

bool is_similar_edit(std::string_view old_text, std::string_view new_text, double threshold) {
  const std::string_view old_trimmed = trim_spaces(old_text);
  const std::string_view new_trimmed = trim_spaces(new_text);
  if (old_trimmed == new_trimmed) return false;
  if (new_trimmed.size() <= kMostlyDeletedBytes && old_trimmed.size() >= kLongOldBytes) {
    return false;
  }
  // Enough kept words decide alone; the character similarity could only add a second yes.
  if (kept_word_share(old_text, new_text) >= threshold) return true;
  return characters_similar(old_text, new_text, kEditCharacterSimilarity);
}

std::vector<EditPair> learn_from_edit(std::string_view old_text, std::string_view new_text,
                                      const SpellingDictionary* dictionary) {
  const std::vector<std::string_view> old_words = split_words(old_text);
  const std::vector<std::string_view> new_words = split_words(new_text);
  std::vector<EditPair> pairs;
  if (old_words.empty() || new_words.empty()) return pairs;
  if (old_words.size() == new_words.size()) {
    pair_positions(old_words, new_words, dictionary, pairs);
  } else {
    align_words(old_words, new_words, dictionary, pairs);
  }
  return pairs;
}

}  // namespace vo
