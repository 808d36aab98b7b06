#include "text/spelling_dictionary.h"

#include <hunspell/hunspell.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "common/unicode.h"

namespace vo {
namespace {

// Where Debian's hunspell-* packages put their dictionaries.
constexpr std::string_view kSystemDictionaryFolder = "/usr/share/hunspell";

class HunspellDictionary : public SpellingDictionary {
 public:
  explicit HunspellDictionary(Hunhandle* handle) : handle_(handle) {}
  ~HunspellDictionary() override { Hunspell_destroy(handle_); }
  HunspellDictionary(const HunspellDictionary&) = delete;
  HunspellDictionary& operator=(const HunspellDictionary&) = delete;

  bool is_correct_word(std::string_view word) const override {
    const std::string text(word);
    // A Hunspell handle keeps working state of its own between calls.
    std::lock_guard lock(mutex_);
    return Hunspell_spell(handle_, text.c_str()) != 0;
  }

 private:
  mutable std::mutex mutex_;
  Hunhandle* handle_;
};

bool has_dictionary(const std::filesystem::path& folder, const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(folder / (name + ".aff"), error) &&
         std::filesystem::is_regular_file(folder / (name + ".dic"), error);
}

// The regional dictionary a language code stands for when the folder has several: its own country
// (de_DE, fr_FR), except where the language's main country is another.
std::string main_regional_name(const std::string& code) {
  if (code == "en") return "en_US";
  if (code == "pt") return "pt_BR";
  std::string upper = code;
  for (char& c : upper) c = to_upper_ascii(c);
  return code + "_" + upper;
}

// The name (without .aff/.dic) of the dictionary to use for `code` in `folder`, or empty.
std::string dictionary_name(const std::string& code, const std::filesystem::path& folder) {
  const std::string regional = main_regional_name(code);
  if (has_dictionary(folder, regional)) return regional;
  std::vector<std::string> others;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".dic") continue;
    const std::string stem = path.stem().string();
    if (stem.starts_with(code + "_") && has_dictionary(folder, stem)) others.push_back(stem);
  }
  if (!others.empty()) return *std::min_element(others.begin(), others.end());
  return has_dictionary(folder, code) ? code : std::string();
}

}  // namespace

std::shared_ptr<const SpellingDictionary> load_spelling_dictionary(
    std::string_view language, const std::filesystem::path& folder) {
  const std::string code = to_lower_ascii(language);
  // A code names a file here: nothing but letters may reach the path.
  if (code.empty() || !std::all_of(code.begin(), code.end(), [](char c) {
        return is_ascii_lower(static_cast<unsigned char>(c));
      })) {
    return nullptr;
  }
  const std::string name = dictionary_name(code, folder);
  if (name.empty()) return nullptr;
  const std::string aff = (folder / (name + ".aff")).string();
  const std::string dic = (folder / (name + ".dic")).string();
  Hunhandle* handle = Hunspell_create(aff.c_str(), dic.c_str());
  if (handle == nullptr) return nullptr;
  return std::make_shared<HunspellDictionary>(handle);
}

std::shared_ptr<const SpellingDictionary> installed_spelling_dictionary(std::string_view language) {
  // Never destroyed: detached workers may still correct text while the process exits.
  static auto* mutex = new std::mutex;
  static auto* loaded =
      new std::map<std::string, std::shared_ptr<const SpellingDictionary>, std::less<>>;
  // Held while a dictionary loads (tens of milliseconds, once per language): a second caller
  // for the same language would only load it again.
  std::lock_guard lock(*mutex);
  auto found = loaded->find(language);
  if (found == loaded->end()) {
    found = loaded
                ->emplace(std::string(language),
                          load_spelling_dictionary(language, kSystemDictionaryFolder))
                .first;
  }
  return found->second;
}

}  // namespace vo
