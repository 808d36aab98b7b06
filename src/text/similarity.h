#pragma once
// String similarity over characters (Unicode scalar values, not bytes). Both texts are UTF-8;
// malformed bytes count as one U+FFFD character each. Pure functions, callable from any thread.

#include <cstddef>
#include <string_view>

namespace vo {

// Jaro similarity in [0, 1]: with m matching characters (equal characters at most
// floor(max(|a|, |b|) / 2) - 1 positions apart, each used once) and t half the number of matched
// characters that appear in a different order, (m/|a| + m/|b| + (m - t)/m) / 3; 0 when m is 0,
// 1 when both texts are empty.
double jaro_similarity(std::string_view a, std::string_view b);
double jaro_similarity(std::u32string_view a, std::u32string_view b);

// Jaro-Winkler similarity: the Jaro similarity j, and when j exceeds 0.7,
// j + 0.1 * p * (1 - j) with p the length of the common prefix, at most 4 characters.
double jaro_winkler_similarity(std::string_view a, std::string_view b);
// The same over decoded characters, for callers that compare one text against many.
double jaro_winkler_similarity(std::u32string_view a, std::u32string_view b);

// Levenshtein edit distance in characters (insert, delete and substitute each cost 1).
std::size_t levenshtein_distance(std::string_view a, std::string_view b);

// 1 - d / max(ca, cb) with d the Levenshtein distance and ca, cb the character counts; 1 when
// both texts are empty.
double normalized_levenshtein_similarity(std::string_view a, std::string_view b);

}  // namespace vo
