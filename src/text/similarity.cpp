/*
 * Scores how alike two texts are, comparing code points instead of bytes. The UTF-8 entry points
 * decode first, then share one Jaro routine with the UTF-32 ones; Jaro-Winkler raises its result
 * for a common prefix. Edit distance works on its own decoded copies, and the normalized form
 * scales it by the longer text. No state outlives a call.
 */
#include "text/similarity.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/utf8.h"

namespace vo {
namespace {

double jaro_of(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  const std::size_t half = std::max(a.size(), b.size()) / 2;
  // Two one-character texts give half = 1 / 2 = 0, where an unsigned half - 1 would wrap around.
  const std::size_t window = half > 0 ? half - 1 : 0;
  // Words are short: flags live on the stack unless a text is long.
  constexpr std::size_t kStackChars = 64;
  std::array<bool, kStackChars> a_stack{};
  std::array<bool, kStackChars> b_stack{};
  std::vector<char> a_heap;
  std::vector<char> b_heap;
  bool* a_matched = a_stack.data();
  bool* b_matched = b_stack.data();
  if (a.size() > kStackChars || b.size() > kStackChars) {
    a_heap.assign(a.size(), 0);
    b_heap.assign(b.size(), 0);
    a_matched = reinterpret_cast<bool*>(a_heap.data());
    b_matched = reinterpret_cast<bool*>(b_heap.data());
  }
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t low = i > window ? i - window : 0;
    const std::size_t high = std::min(b.size(), i + window + 1);
    // Greedy: takes the first free equal character. When i lies too far past the end of b, low
    // reaches high and nothing is tried.
    for (std::size_t j = low; j < high; ++j) {
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = true;
      b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;

  std::size_t out_of_order = 0;
  std::size_t j = 0;
  // Pairs the k-th matched character of a with the k-th of b. Both sides have equally many flags
  // set, so j stays inside b. "martha" and "marhta": 6 matches, 2 out of order, t = 1, score (1 +
  // 1 + 5/6) / 3 = 0.944.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++out_of_order;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double t = static_cast<double>(out_of_order / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) /
         3.0;
}

}  // namespace

double jaro_similarity(std::string_view a, std::string_view b) {
  return jaro_of(decode_utf8(a), decode_utf8(b));
}

double jaro_similarity(std::u32string_view a, std::u32string_view b) {
  return jaro_of(a, b);
}

double jaro_winkler_similarity(std::string_view a, std::string_view b) {
  // The decoded temporaries live until the full expression ends, so the views stay valid during
  // the call.
  return jaro_winkler_similarity(std::u32string_view(decode_utf8(a)),
                                 std::u32string_view(decode_utf8(b)));
}

double jaro_winkler_similarity(std::u32string_view ca, std::u32string_view cb) {
  constexpr std::size_t kMaxPrefix = 4;
  constexpr double kThreshold = 0.7;
  constexpr double kScale = 0.1;
  const double jaro = jaro_of(ca, cb);
  if (jaro <= kThreshold) return jaro;
  std::size_t prefix = 0;
  while (prefix < kMaxPrefix && prefix < ca.size() && prefix < cb.size() &&
         ca[prefix] == cb[prefix]) {
    ++prefix;
  }
  // Adds at most 0.4 of the gap to 1, so the score cannot pass 1. "martha" and "marhta" share 3:
  // 0.944 + 0.3 * 0.056 = 0.961.
  return jaro + kScale * static_cast<double>(prefix) * (1.0 - jaro);
}

std::size_t levenshtein_distance(std::string_view a, std::string_view b) {
  std::u32string ca = decode_utf8(a);
  std::u32string cb = decode_utf8(b);
  // The distance is symmetric, so swapping leaves the result unchanged.
  if (ca.size() < cb.size()) std::swap(ca, cb);
  // One row over the shorter text: memory O(min), time O(|a| * |b|).
  std::vector<std::size_t> row(cb.size() + 1);
  for (std::size_t j = 0; j <= cb.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ca.size(); ++i) {
    // Keeps the previous row's value at j - 1, which the update of row[j - 1] has already
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= cb.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (ca[i - 1] == cb[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[cb.size()];
}

double normalized_levenshtein_similarity(std::string_view a, std::string_view b) {
  // The distance is at most the longer length, which keeps the result in [0, 1]: "kitten" and
  // "sitting" give 1 - 3/7 = 0.571.
  const std::size_t longest = std::max(utf8_char_count(a), utf8_char_count(b));
  if (longest == 0) return 1.0;
  return 1.0 - static_cast<double>(levenshtein_distance(a, b)) / static_cast<double>(longest);
}

}  // namespace vo
