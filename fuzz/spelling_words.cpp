// The spelling dictionary's check of any word. The same dictionary stored in ISO8859-1 and in
// UTF-8 answers alike for every word that the Latin-1 set can hold, since the word is converted
// to the dictionary's own set before the check; a word the set cannot hold, or one that is not
// well-formed UTF-8, is never one of the ISO8859-1 dictionary's words.
//
// Input: the word.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "text/spelling/spelling_dictionary.h"

using vo::fuzz::check;

namespace {

struct Dictionaries {
  std::shared_ptr<const vo::SpellingDictionary> latin1;
  std::shared_ptr<const vo::SpellingDictionary> utf8;
};

// The words in UTF-8 and in ISO8859-1; their letters change case inside the Latin-1 set.
constexpr const char* kWords[][2] = {
    {"café", "caf\xE9"},
    {"naïve", "na\xEFve"},
    {"über",
     "\xFC"
     "ber"},
    {"plain", "plain"},
    {"don't", "don't"},
};

Dictionaries make_dictionaries() {
  char folder[] = "/tmp/vo-fuzz-spelling-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  const std::string base(folder);
  std::ofstream(base + "/la.aff") << "SET ISO8859-1\n";
  std::ofstream(base + "/ut.aff") << "SET UTF-8\n";
  std::ofstream latin1(base + "/la.dic");
  std::ofstream utf8(base + "/ut.dic");
  latin1 << std::size(kWords) << "\n";
  utf8 << std::size(kWords) << "\n";
  for (const auto& word : kWords) {
    utf8 << word[0] << "\n";
    latin1 << word[1] << "\n";
  }
  latin1.close();
  utf8.close();
  Dictionaries loaded{vo::load_spelling_dictionary("la", base),
                      vo::load_spelling_dictionary("ut", base)};
  // Hunspell holds both in memory once loaded: the folder is not left behind in /tmp.
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return loaded;
}

bool fits_latin1(std::string_view word) {
  for (const char32_t c : vo::decode_utf8(word)) {
    if (c > 0xFF || c == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Dictionaries dictionaries = make_dictionaries();
  check(dictionaries.latin1 != nullptr && dictionaries.utf8 != nullptr, "both dictionaries load");
  const std::string_view word = vo::fuzz::as_text(data, size);
  const bool latin1 = dictionaries.latin1->is_correct_word(word);
  if (!vo::is_valid_utf8(word) || !fits_latin1(word)) {
    check(!latin1, "a word outside the dictionary's set is none of its words");
    return 0;
  }
  check(latin1 == dictionaries.utf8->is_correct_word(word),
        "the ISO8859-1 and the UTF-8 copy answer alike");
  return 0;
}
