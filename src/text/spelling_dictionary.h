#pragma once
// The spelling dictionaries installed on the machine (Hunspell's), which tell whether a heard word
// is a correctly spelled word of the dictation's language. The vocabulary's near-match phase
// leaves such words as they are: "team" is not a mishearing of "Teams".
//
// Loading one takes tens of milliseconds (hundreds for the larger ones), so the dictionary of the
// dictation's language is prepared on a worker thread ahead of the dictations that use it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

// How long `SpellingDictionaries::prepared` waits for a load that a worker has under way.
inline constexpr std::chrono::seconds kPreparedDictionaryWait{5};

// The dictionaries of one folder, one per language (a code such as "en" or "pt", as the
// transcription request sends it, in any ASCII case), each loaded once and then kept. A language
// without a dictionary there keeps nullptr. Thread-safe; workers keep the object alive.
class SpellingDictionaries : public std::enable_shared_from_this<SpellingDictionaries> {
 public:
  static std::shared_ptr<SpellingDictionaries> of_folder(std::filesystem::path folder);

  // Loaded on the calling thread when no worker has loaded it yet.
  std::shared_ptr<const SpellingDictionary> get(std::string_view language);
  // Starts loading on a worker thread, unless loaded or being loaded already; returns at once.
  void prepare(std::string_view language);
  // Never loaded on the calling thread: the loaded one; while a worker is loading it, that one
  // once loaded (waiting at most kPreparedDictionaryWait); when nothing has asked for it yet,
  // nullptr, and its load starts on a worker for the next caller.
  std::shared_ptr<const SpellingDictionary> prepared(std::string_view language);

 private:
  struct Slot {
    bool loaded = false;  // false while its load is under way
    std::shared_ptr<const SpellingDictionary> dictionary;
  };

  explicit SpellingDictionaries(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Under `mutex_`: whether a load of the language has started and not finished.
  bool load_under_way(const std::string& language) const;
  void finish(const std::string& language, std::shared_ptr<const SpellingDictionary> dictionary);

  const std::filesystem::path folder_;
  std::mutex mutex_;
  std::condition_variable loaded_;
  std::map<std::string, Slot> slots_;
};

// The system's installed dictionaries (Debian's hunspell-* packages), kept for the process.
SpellingDictionaries& installed_spelling_dictionaries();

// `installed_spelling_dictionaries().get(language)`.
std::shared_ptr<const SpellingDictionary> installed_spelling_dictionary(std::string_view language);

// How many dictionaries the calling thread has loaded from their files so far.
std::size_t spelling_dictionary_loads_on_this_thread();

// The dictionary of `language` in `folder`, loaded now: the language's main regional one (en_US,
// pt_BR, de_DE) when there is one, else the first `<code>_*` by name, else `<code>`; nullptr when
// the folder has none, or when its character set (the .aff file's SET line) is one that ICU
// cannot convert to.
std::shared_ptr<const SpellingDictionary> load_spelling_dictionary(
    std::string_view language, const std::filesystem::path& folder);

}  // namespace vo
