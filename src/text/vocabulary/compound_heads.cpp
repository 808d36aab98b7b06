/*
 * Matches words and terms against one table of heads and reports the hits as bit masks, so that a
 * word's mask and a term's mask can be compared by shared bits.
 */
#include "text/vocabulary/compound_heads.h"

#include <array>

namespace vo {
namespace {

// A head's position is its bit number in both functions, and the 32-bit masks limit the table to
// 32 heads.
constexpr std::array<std::string_view, 18> COMPOUND_HEADS = {
    "open",   "chat",  "pay",  "post", "nest", "next", "type",  "git",   "hub",
    "ondrel", "light", "java", "tail", "dock", "wind", "stock", "prism", "oral",
};

constexpr std::array<std::string_view, 6> kHeadEndings = {"", "s", "ed", "ing", "er", "ers"};

}  // namespace

std::uint32_t heads_formed_by(std::string_view lowered_word) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < COMPOUND_HEADS.size(); ++i) {
    const std::string_view head = COMPOUND_HEADS[i];
    if (!lowered_word.starts_with(head)) continue;
    const std::string_view ending = lowered_word.substr(head.size());
    for (const std::string_view form_ending : kHeadEndings) {
      // "dockers" leaves "ers" after "dock", which sets bit 13.
      if (ending == form_ending) mask |= 1U << i;
    }
  }
  return mask;
}

std::uint32_t heads_extended_by(std::string_view lowered_term) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < COMPOUND_HEADS.size(); ++i) {
    const std::string_view head = COMPOUND_HEADS[i];
    if (lowered_term.size() > head.size() && lowered_term.starts_with(head)) mask |= 1U << i;
  }
  return mask;
}

}  // namespace vo
