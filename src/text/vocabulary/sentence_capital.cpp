/*
 * Decides whether a replacement term takes a capital and writes it: opens_sentence looks at the
 * text before the word, takes_sentence_capital at the word and the term, and with_sentence_capital
 * changes the first byte.
 */
#include "text/vocabulary/sentence_capital.h"

#include <algorithm>

#include "common/unicode.h"
#include "common/utf8.h"
#include "text/spelling/spelling_dictionary.h"

namespace vo {

namespace {

bool ends_sentence(char c) {
  return c == '.' || c == '!' || c == '?';
}

}  // namespace

bool opens_sentence(std::string_view before, bool reaches_text_start) {
  const std::string_view rest = trim_end_white_space(before);
  if (rest.empty()) return reaches_text_start;
  // Trimming must have removed something, so the "3." before the 5 in "3.5" opens no sentence.
  return rest.size() < before.size() && ends_sentence(rest.back());
}

bool takes_sentence_capital(std::string_view occurrence, std::string_view term,
                            const SpellingDictionary& dictionary) {
  if (occurrence.empty() || term.empty() || !is_ascii_lower(static_cast<unsigned char>(term[0]))) {
    return false;
  }
  if (!is_uppercase(decode_utf8_at(occurrence, 0).code_point)) return false;
  // front() has a word to return, since the term starts with a letter.
  const std::string_view first_word = split_white_space(term).front();
  const bool all_lower_case = std::none_of(first_word.begin(), first_word.end(), [](char c) {
    return is_ascii_upper(static_cast<unsigned char>(c));
  });
  return all_lower_case && dictionary.is_correct_word(first_word);
}

std::string with_sentence_capital(std::string_view term) {
  std::string capital(term);
  if (!capital.empty()) capital[0] = to_upper_ascii(capital[0]);
  return capital;
}

}  // namespace vo
