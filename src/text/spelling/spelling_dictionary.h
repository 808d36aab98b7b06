#pragma once
// The spelling dictionaries installed on the machine (Hunspell's), which tell whether a heard word
// is a correctly spelled word of the dictation's language. The vocabulary's near-match phase
// leaves such words as they are: "team" is not a mishearing of "Teams".
//
// Loading one takes tens of milliseconds (hundreds for the larger ones) and holds 8 to 36 MB, so
// the dictations use the one the application's DictationDictionary (text/dictation_dictionary.h)
// prepared for their language.

#include <filesystem>
#include <memory>
#include <string_view>

namespace vo {

class SpellingDictionary {
 public:
  virtual ~SpellingDictionary() = default;
  // Whether the UTF-8 word is spelled correctly, in the letter case it has ("Monday" is, "monday"
  // is not). A word that the dictionary's own character set cannot hold is not one of its words.
  // May be called from any thread.
  virtual bool is_correct_word(std::string_view word) const = 0;
};

// The dictionary of `language` in `folder`, loaded now: the language's main regional one (en_US,
// pt_BR, de_DE) when there is one, else the first `<code>_*` by name, else `<code>`; nullptr when
// the folder has none, or when its character set (the .aff file's SET line) is one that ICU
// cannot convert to.
std::shared_ptr<const SpellingDictionary> load_spelling_dictionary(
    std::string_view language, const std::filesystem::path& folder);

// `load_spelling_dictionary` from the folder of the system's installed dictionaries (Debian's
// hunspell-* packages).
std::shared_ptr<const SpellingDictionary> load_installed_spelling_dictionary(
    std::string_view language);

}  // namespace vo
