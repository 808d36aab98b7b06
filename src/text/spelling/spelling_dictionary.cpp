#include "text/spelling/spelling_dictionary.h"

#include <hunspell/hunspell.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"

namespace vo {
namespace {

// Where Debian's hunspell-* packages put their dictionaries.
constexpr std::string_view kSystemDictionaryFolder = "/usr/share/hunspell";

// Hunspell judges no word of 100 bytes or more in an 8-bit set, and none of 300 bytes or more in
// UTF-8. One limit in characters makes a dictionary answer alike whatever set it is stored in; it
// also keeps words well within the converters' 32-bit lengths.
constexpr std::size_t kLongestWordCharacters = 99;

bool is_longer_than_any_word(std::string_view word) {
  return word.size() > 4 * kLongestWordCharacters || utf8_char_count(word) > kLongestWordCharacters;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The UTF-8 word in the converter's character set; nullopt when it is not well-formed or holds a
// character that the set has no byte for.
std::optional<std::string> convert_from_utf8(UConverter& converter, std::string_view word) {
  const auto length = static_cast<std::int32_t>(word.size());
  // Buffers of the largest size each step can need, so that each converts in one pass: UTF-8
  // never takes fewer bytes than UTF-16 takes units.
  std::u16string utf16(word.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t units = 0;
  u_strFromUTF8(utf16.data(), length, &units, word.data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(&converter)), '\0');
  ucnv_resetFromUnicode(&converter);
  const std::int32_t bytes = ucnv_fromUChars(
      &converter, out.data(), static_cast<std::int32_t>(out.size()), utf16.data(), units, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

class HunspellDictionary : public SpellingDictionary {
 public:
  // `converter` is null for a UTF-8 dictionary.
  HunspellDictionary(Hunhandle* handle, Converter converter)
      : handle_(handle), converter_(std::move(converter)) {}
  ~HunspellDictionary() override { Hunspell_destroy(handle_); }
  HunspellDictionary(const HunspellDictionary&) = delete;
  HunspellDictionary& operator=(const HunspellDictionary&) = delete;

  bool is_correct_word(std::string_view word) const override {
    // Hunspell reads a C string: a word cut at its NUL would be judged as its first part.
    if (word.find('\0') != std::string_view::npos || is_longer_than_any_word(word)) return false;
    // A Hunspell handle and a converter keep working state of their own between calls.
    std::lock_guard lock(mutex_);
    // Hunspell compares bytes in the dictionary's own character set.
    std::optional<std::string> text =
        converter_ ? convert_from_utf8(*converter_, word) : std::string(word);
    if (!text) return false;
    return Hunspell_spell(handle_, text->c_str()) != 0;
  }

 private:
  mutable std::mutex mutex_;
  Hunhandle* handle_;
  Converter converter_;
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

// A character the set cannot hold fails the conversion instead of becoming a substitute. ICU's
// own stopping callback drops an unmapped default-ignorable character (a zero-width space, a
// direction mark) without a word, so "pla<ZWSP>in" would be judged as "plain" and a lone mark as
// the empty word, which Hunspell calls correct. Leaving the error as ICU set it stops on every one.
void fail_on_unmapped(const void* /*context*/, UConverterFromUnicodeArgs* /*args*/,
                      const UChar* /*units*/, std::int32_t /*length*/, UChar32 /*code_point*/,
                      UConverterCallbackReason /*reason*/, UErrorCode* /*status*/) {}

// The converter from UTF-8 to the character set Hunspell reports for the dictionary (its SET
// line, ISO8859-1 without one): null for UTF-8 itself, nullopt when ICU does not know the set.
std::optional<Converter> dictionary_converter(Hunhandle* handle) {
  const char* name = Hunspell_get_dic_encoding(handle);
  if (name == nullptr || ucnv_compareNames(name, "UTF-8") == 0) return Converter();
  std::string_view set = name;
  // Hunspell's name of the Windows Cyrillic set.
  if (set.starts_with("microsoft-")) set.remove_prefix(std::string_view("microsoft-").size());
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(std::string(set).c_str(), &status));
  if (U_FAILURE(status)) return std::nullopt;
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.get(), fail_on_unmapped, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return converter;
}

}  // namespace

bool spells_as_written_or_lowered(const SpellingDictionary& dictionary, std::string_view word) {
  if (dictionary.is_correct_word(word)) return true;
  const std::string lowered = to_lower_full(word);
  return lowered != word && dictionary.is_correct_word(lowered);
}

bool spells_in_lower_case(const SpellingDictionary& dictionary, std::string_view text) {
  const std::vector<std::string_view> words = split_white_space(text);
  return !words.empty() && std::all_of(words.begin(), words.end(), [&](std::string_view word) {
    return dictionary.is_correct_word(to_lower_full(word));
  });
}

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
  std::optional<Converter> converter = dictionary_converter(handle);
  if (!converter) {
    Hunspell_destroy(handle);
    return nullptr;
  }
  return std::make_shared<HunspellDictionary>(handle, std::move(*converter));
}

std::shared_ptr<const SpellingDictionary> load_installed_spelling_dictionary(
    std::string_view language) {
  return load_spelling_dictionary(language, std::filesystem::path(kSystemDictionaryFolder));
}

}  // namespace vo
