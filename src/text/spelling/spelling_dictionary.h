#pragma once
// The spelling dictionaries installed on the machine (Hunspell's), which tell whether a heard word
// is a correctly spelled word of the dictation's language. The vocabulary leaves such words as
// they are ("team" is not a mishearing of "Teams", "zoom" is no name), and learning keeps a lesson
// about one to where it was taught.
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

// Whether the dictionary spells `word` as it is written or in lower case ("Bild", "Teams",
// "über"): an ordinary word of the language, where the heard word could also stand for a name.
bool spells_as_written_or_lowered(const SpellingDictionary& dictionary, std::string_view word);

// Whether the dictionary spells every word of `text` (its pieces between white space) in lower
// case ("zoom", "outlook", "team's folder"): ordinary words whatever their letter case, not a name
// that only a vocabulary term spells. False for a text without words.
bool spells_in_lower_case(const SpellingDictionary& dictionary, std::string_view text);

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
