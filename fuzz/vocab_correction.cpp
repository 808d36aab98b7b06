// Vocabulary correction on any term and text. A one-term vocabulary leaves its own term alone,
// alone or inside a text; valid UTF-8 stays valid; a precompiled vocabulary corrects as the
// plain list does; a second term's misspelling gives way to its term, and when the language's
// dictionary spells that misspelling, only as it was written; a term that the language spells in
// lower case leaves that word alone in any letter case.
//
// Input: the term on the first line, a misspelling on the second, the text after them.

#include <algorithm>

#include "common/unicode.h"
#include "common/utf8.h"
#include "fuzz_support.h"
#include "settings/stop_words.h"
#include "text/spelling/spelling_dictionary.h"
#include "text/vocabulary/vocab_correction.h"

using vo::fuzz::check;

namespace {

// A language whose only word is `word`, in the case it is written.
class OneWordDictionary : public vo::SpellingDictionary {
 public:
  explicit OneWordDictionary(std::string word) : word_(std::move(word)) {}
  bool is_correct_word(std::string_view word) const override { return word == word_; }

 private:
  std::string word_;
};

std::string swapped_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

}  // namespace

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
    const OneWordDictionary language(misspelling);
    check(vo::apply_vocab_corrections("1 " + misspelling + " 2", own, &language) == "1 Zyxwvut 2",
          "a misspelling that is a word gives way to its term as written");
    const std::string spoken = "1 " + swapped_case(misspelling) + " 2";
    const std::vector<vo::VocabEntry> bare{vo::VocabEntry::make("Zyxwvut", {}, {})};
    check(vo::apply_vocab_corrections(spoken, own, &language) ==
              vo::apply_vocab_corrections(spoken, bare, &language),
          "a misspelling that is a word is not replaced in another case");
  }
  const bool plain_term =
      trimmed.size() >= 3 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
  if (plain_term) {
    const OneWordDictionary language(vo::to_lower_ascii(trimmed));
    const std::string spoken = "1 " + swapped_case(trimmed) + " 2";
    check(vo::apply_vocab_corrections(spoken, one, &language) == spoken,
          "a term that is a word in lower case leaves that word alone");
  }
  return 0;
}
