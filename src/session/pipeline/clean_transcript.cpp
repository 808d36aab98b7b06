/*
 * Transcribed text becomes deliverable text through a chain of string passes steered by the
 * settings. One normalized language code picks both the filler rules and the dictionary, and
 * dictation_dictionary_language derives the same code, so a claim taken with it matches the later
 * lookup.
 */
#include "session/pipeline/clean_transcript.h"

#include "common/unicode.h"
#include "common/utf8.h"
#include "speech/transcribe/stt.h"
#include "text/cleanup/cleanup.h"
#include "text/vocabulary/vocab_correction.h"

namespace vo {

namespace {
constexpr int kPolishMinimumWords = 5;
}  // namespace

std::string clean_transcript(const AppConfig& settings, std::string_view text,
                             const DictationDictionary& dictionaries) {
  const std::string language = normalize_language(settings.language);
  std::string cleaned(text);
  if (settings.fillerCleanup) cleaned = remove_fillers(cleaned, language);
  if (settings.spokenSymbols) cleaned = replace_spoken_symbols(cleaned);
  cleaned = apply_phrase_fixes(cleaned);
  if (settings.vocab.empty()) return cleaned;
  const auto dictionary = dictionaries.ready(language);
  // The local keeps its hold on the dictionary while the raw pointer is in use.
  return apply_vocab_corrections(cleaned, settings.vocab, dictionary.get());
}

std::string dictation_dictionary_language(const AppConfig& settings) {
  if (settings.vocab.empty()) return {};
  return normalize_language(settings.language);
}

bool is_long_enough_to_polish(std::string_view text) {
  int words = 0;
  bool in_word = false;
  for_each_utf8_char(text, [&](char32_t code_point, std::size_t, std::size_t) {
    const bool space = is_white_space(code_point);
    // A word counts at its first character, so "a  b" gives 2 however many spaces lie between.
    if (!space && !in_word) ++words;
    in_word = !space;
  });
  return words >= kPolishMinimumWords;
}

}  // namespace vo
