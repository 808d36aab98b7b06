// Vocabulary correction on any term and text. A one-term vocabulary leaves its own term alone,
// alone or inside a text; valid UTF-8 stays valid; a precompiled vocabulary corrects as the
// plain list does; a second term's misspelling gives way to its term.
//
// Input: the term on the first line, a misspelling on the second, the text after them.

#include <algorithm>

#include "common/unicode.h"
#include "common/utf8.h"
#include "fuzz_support.h"
#include "settings/stop_words.h"
#include "text/vocab_correction.h"

using vo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vo::fuzz::Input input(data, size);
  const std::string term(input.line());
  const std::string misspelling(input.line());
  const std::string text(input.rest());
  if (!vo::is_valid_utf8(term) || !vo::is_valid_utf8(misspelling) || !vo::is_valid_utf8(text)) {
    return 0;
  }
  const std::string trimmed(vo::trim_white_space(term));

  const std::vector<vo::VocabEntry> one{vo::VocabEntry::make(term, {}, {})};
  if (!trimmed.empty()) {
    check(vo::apply_vocab_corrections(trimmed, one) == trimmed, "the term alone stays itself");
    const std::string around = text + " " + trimmed + " " + text;
    check(vo::apply_vocab_corrections(around, one).find(trimmed) != std::string::npos,
          "the term inside a text stays in it");
  }

  const std::string corrected = vo::apply_vocab_corrections(text, one);
  check(vo::is_valid_utf8(corrected), "correction keeps UTF-8 valid");
  check(vo::apply_vocab_corrections(text, *vo::compile_vocabulary(one)) == corrected,
        "the compiled vocabulary corrects the same");

  const std::vector<vo::VocabEntry> two{vo::VocabEntry::make(term, {}, {}),
                                        vo::VocabEntry::make("Zyxwvut", {misspelling}, {})};
  check(vo::is_valid_utf8(vo::apply_vocab_corrections(text, two)), "two terms keep UTF-8 valid");

  const bool plain_word =
      misspelling.size() >= 2 && std::all_of(misspelling.begin(), misspelling.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
  if (plain_word && !vo::is_stop_word(misspelling)) {
    const std::vector<vo::VocabEntry> own{vo::VocabEntry::make("Zyxwvut", {misspelling}, {})};
    check(vo::apply_vocab_corrections("1 " + misspelling + " 2", own) == "1 Zyxwvut 2",
          "a misspelling gives way to its term");
  }
  return 0;
}
