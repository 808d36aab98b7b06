#include "session/pipeline/clean_transcript.h"

#include "common/unicode.h"
#include "common/utf8.h"
#include "speech/transcribe/stt.h"
#include "text/cleanup.h"
#include "text/spelling_dictionary.h"
#include "text/vocab_correction.h"

namespace vo {

namespace {
constexpr int kPolishMinimumWords = 5;
}  // namespace

std::string clean_transcript(const AppConfig& settings, std::string_view text) {
  std::string cleaned(text);
  if (settings.fillerCleanup) cleaned = remove_fillers(cleaned);
  if (settings.spokenSymbols) cleaned = replace_spoken_symbols(cleaned);
  cleaned = apply_phrase_fixes(cleaned);
  if (settings.vocab.empty()) return cleaned;
  // Never loaded here: start-up and each change of language have it loaded on a worker.
  const auto dictionary =
      installed_spelling_dictionaries().prepared(normalize_language(settings.language));
  return apply_vocab_corrections(cleaned, settings.vocab, dictionary.get());
}

void prepare_dictation_dictionary(const AppConfig& settings) {
  // Only the vocabulary's near-match phase reads it, and it holds megabytes.
  if (settings.vocab.empty()) return;
  installed_spelling_dictionaries().prepare(normalize_language(settings.language));
}

bool is_long_enough_to_polish(std::string_view text) {
  int words = 0;
  bool in_word = false;
  for_each_utf8_char(text, [&](char32_t code_point, std::size_t, std::size_t) {
    const bool space = is_white_space(code_point);
    if (!space && !in_word) ++words;
    in_word = !space;
  });
  return words >= kPolishMinimumWords;
}

}  // namespace vo
