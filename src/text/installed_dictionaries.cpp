// The spelling dictionaries of a folder, one per language, each loaded once: on a worker thread
// when prepared, or by the first caller that needs it at once.

#include "common/log.h"
#include "common/threads.h"
#include "common/unicode.h"
#include "text/spelling_dictionary.h"

namespace vo {
namespace {

// Where Debian's hunspell-* packages put their dictionaries.
constexpr std::string_view kSystemDictionaryFolder = "/usr/share/hunspell";

}  // namespace

std::shared_ptr<SpellingDictionaries> SpellingDictionaries::of_folder(
    std::filesystem::path folder) {
  return std::shared_ptr<SpellingDictionaries>(new SpellingDictionaries(std::move(folder)));
}

std::shared_ptr<const SpellingDictionary> SpellingDictionaries::get(std::string_view language) {
  const std::string code = to_lower_ascii(language);
  std::unique_lock lock(mutex_);
  // Being loaded by a worker: that load ends (it reads two files, or the process ends with it),
  // sooner than a second load of the same files would.
  loaded_.wait(lock, [&] { return !load_under_way(code); });
  if (const auto found = slots_.find(code); found != slots_.end()) return found->second.dictionary;
  slots_.emplace(code, Slot{});
  lock.unlock();
  auto dictionary = load_spelling_dictionary(code, folder_);
  finish(code, dictionary);
  return dictionary;
}

void SpellingDictionaries::prepare(std::string_view language) {
  const std::string code = to_lower_ascii(language);
  {
    std::lock_guard lock(mutex_);
    if (!slots_.emplace(code, Slot{}).second) return;
  }
  const Status started = start_detached_thread("vo-spelling", [self = shared_from_this(), code] {
    self->finish(code, load_spelling_dictionary(code, self->folder_));
  });
  if (started) return;
  log_error("Velmora Ondrel spelling dictionary: {}", started.error());
  std::lock_guard lock(mutex_);
  slots_.erase(code);  // a later call tries again
  loaded_.notify_all();
}

std::shared_ptr<const SpellingDictionary> SpellingDictionaries::prepared(
    std::string_view language) {
  const std::string code = to_lower_ascii(language);
  {
    std::unique_lock lock(mutex_);
    if (slots_.contains(code)) {
      // Bounded: a dictation goes on without the dictionary rather than wait long for it.
      loaded_.wait_for(lock, kPreparedDictionaryWait, [&] { return !load_under_way(code); });
      const auto found = slots_.find(code);
      return found != slots_.end() && found->second.loaded ? found->second.dictionary : nullptr;
    }
  }
  prepare(code);
  return nullptr;
}

bool SpellingDictionaries::load_under_way(const std::string& language) const {
  const auto found = slots_.find(language);
  return found != slots_.end() && !found->second.loaded;
}

void SpellingDictionaries::finish(const std::string& language,
                                  std::shared_ptr<const SpellingDictionary> dictionary) {
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[language];
  slot.loaded = true;
  slot.dictionary = std::move(dictionary);
  loaded_.notify_all();
}

SpellingDictionaries& installed_spelling_dictionaries() {
  // Never destroyed: detached workers may still load or correct text while the process exits.
  static auto* dictionaries = new std::shared_ptr<SpellingDictionaries>(
      SpellingDictionaries::of_folder(std::string(kSystemDictionaryFolder)));
  return **dictionaries;
}

std::shared_ptr<const SpellingDictionary> installed_spelling_dictionary(std::string_view language) {
  return installed_spelling_dictionaries().get(language);
}

}  // namespace vo
