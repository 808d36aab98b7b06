#pragma once
// The one spelling dictionary the dictations use: that of the language the settings configure.
// Its owner loads it on a worker thread of its own as soon as the language (or the need for a
// dictionary) changes, releases the one it held for the language before and gives the freed
// memory back to the system, so that one dictionary at most stays loaded. The dictations only
// ask for it; nothing loads one on their threads.
//
// Thread-safe: `configure` and `ready` may be called from any thread, at the same time.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "text/spelling/spelling_dictionary.h"

namespace vo {

// How long `DictationDictionary::ready` waits for a load under way.
inline constexpr std::chrono::seconds kDictionaryReadyWait{5};

class DictationDictionary {
 public:
  // Loads the dictionary of one language code ("en", "pt"), nullptr when there is none; runs on
  // the owner's worker only.
  using Loader =
      std::function<std::shared_ptr<const SpellingDictionary>(std::string_view language)>;

  explicit DictationDictionary(Loader loader = load_installed_spelling_dictionary);
  // Ends the worker; a load under way is finished first (it reads two files).
  ~DictationDictionary();
  DictationDictionary(const DictationDictionary&) = delete;
  DictationDictionary& operator=(const DictationDictionary&) = delete;

  // The language whose dictionary the dictations need (a code such as "en", in any ASCII case),
  // or empty when they need none. Returns at once, without waiting for anything but this
  // object's own short lock; the worker releases a dictionary of another language and loads
  // this one.
  void configure(std::string_view language);

  // The dictionary of `language` when it is the configured language: the loaded one; while the
  // worker loads it, that one once loaded (waiting at most kDictionaryReadyWait). nullptr when
  // another language or none is configured, and when the language has no dictionary. Never
  // loads one on the calling thread.
  std::shared_ptr<const SpellingDictionary> ready(std::string_view language) const;

 private:
  void work();
  // Under `mutex_`: whether the worker has yet to load the configured language.
  bool behind() const;

  const Loader loader_;
  mutable std::mutex mutex_;
  // Wakes the worker: a new language, or the end.
  std::condition_variable wanted_changed_;
  // Wakes the callers of `ready`: the worker caught up with a language.
  mutable std::condition_variable caught_up_;
  std::string wanted_;  // the configured language, lower case; empty: none
  std::string held_;    // the language `dictionary_` is of (nullptr: it has none); empty: none
  std::shared_ptr<const SpellingDictionary> dictionary_;
  bool stopping_ = false;
  bool worker_started_ = false;
  std::thread worker_;
};

}  // namespace vo
