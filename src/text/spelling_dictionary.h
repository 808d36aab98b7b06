#pragma once
// The spelling dictionaries installed on the machine (Hunspell's), which tell whether a heard word
// is a correctly spelled word of the dictation's language. The vocabulary's near-match phase
// leaves such words as they are: "team" is not a mishearing of "Teams".

#include <filesystem>
#include <memory>
#include <string_view>

namespace vo {

class SpellingDictionary {
 public:
  virtual ~SpellingDictionary() = default;
  // Whether the UTF-8 word is spelled correctly, in the letter case it has ("Monday" is, "monday"
  // is not). May be called from any thread.
  virtual bool is_correct_word(std::string_view word) const = 0;
};

// The dictionary of `language` (a code such as "en" or "pt", as the transcription request sends
// it) among the system's installed ones, loaded on first use and kept for the process; nullptr
// when none is installed. Thread-safe.
std::shared_ptr<const SpellingDictionary> installed_spelling_dictionary(std::string_view language);

// The dictionary of `language` in `folder`, loaded now: the language's main regional one (en_US,
// pt_BR, de_DE) when there is one, else the first `<code>_*` by name, else `<code>`; nullptr when
// the folder has none.
std::shared_ptr<const SpellingDictionary> load_spelling_dictionary(
    std::string_view language, const std::filesystem::path& folder);

}  // namespace vo
