/*
 * Folds the chunk texts, in order, into one transcript. Each new text is compared as words with
 * the end of everything joined so far, and words repeated at the seam are dropped from the new
 * text. The functions are pure and keep no state between calls.
 */
#include "speech/live/live_text_join.h"

#include <algorithm>

#include "common/unicode.h"

namespace vo {
namespace {

// The last `count` words of `first` against the first `count` of `second`.
bool seam_repeats(const std::vector<std::string_view>& first,
                  const std::vector<std::string_view>& second, std::size_t count) {
  // `count` must not exceed either list, or this unsigned subtraction wraps. With 5 words and a
  // count of 2, words 3 and 4 meet words 0 and 1.
  const std::size_t offset = first.size() - count;
  for (std::size_t i = 0; i < count; ++i) {
    if (!equals_ignore_ascii_case(first[offset + i], second[i])) return false;
  }
  return true;
}

}  // namespace

std::string join_chunk_texts(const std::vector<ChunkResult>& results) {
  std::string joined;
  bool have_text = false;
  for (const ChunkResult& result : results) {
    const std::string_view text = trim_white_space(result.text);
    if (text.empty()) continue;
    if (!have_text) {
      joined = std::string(text);
      have_text = true;
    } else {
      joined = join_overlapping_text(joined, text);
    }
  }
  return joined;
}

std::string join_overlapping_text(std::string_view first, std::string_view second) {
  const std::vector<std::string_view> first_words = split_white_space(first);
  const std::vector<std::string_view> second_words = split_white_space(second);
  if (first_words.empty()) return std::string(second);
  if (second_words.empty()) return std::string(first);

  const std::size_t longest = std::min({first_words.size(), second_words.size(), kJoinWindowWords});
  // Counting down makes the longest repeat win. "we go to the" and "to the shop" fail at 3, match
  // at 2 and give "we go to the shop".
  for (std::size_t count = longest; count >= 1; --count) {
    if (!seam_repeats(first_words, second_words, count)) continue;
    std::string joined(first);
    for (std::size_t i = count; i < second_words.size(); ++i) {
      joined += ' ';
      joined += second_words[i];
    }
    return joined;
  }
  std::string joined(first);
  joined += ' ';
  joined += second;
  return joined;
}

}  // namespace vo
