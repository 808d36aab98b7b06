#pragma once
// The spelling dictionaries the dictations use: that of the language the settings configure, and
// that of each take under way, which keeps the language it was transcribed in until its clean-up
// is done, whatever the settings configure meanwhile. Their owner loads them on a worker thread
// of its own as soon as the need for one changes, releases those nothing needs any more and gives
// the freed memory back to the system, so that once no take is under way one dictionary at most
// stays loaded. The dictations only ask for them; nothing loads one on their threads.
//
// Thread-safe: `configure`, `claim`, the end of a claim and `ready` may be called from any
// thread, at the same time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

  // A take's hold on the dictionary of its language: while it lives, that dictionary stays
  // loaded (or is loaded) and `ready` gives it. Ends when destroyed; must not outlive its owner.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

   private:
    friend class DictationDictionary;
    Claim(DictationDictionary* owner, std::string language)
        : owner_(owner), language_(std::move(language)) {}
    DictationDictionary* owner_ = nullptr;
    std::string language_;
  };

  // `ready_wait` bounds each wait of `ready`.
  explicit DictationDictionary(Loader loader = load_installed_spelling_dictionary,
                               std::chrono::milliseconds ready_wait = kDictionaryReadyWait);
  // Ends the worker; a load under way is finished first (it reads two files).
  ~DictationDictionary();
  DictationDictionary(const DictationDictionary&) = delete;
  DictationDictionary& operator=(const DictationDictionary&) = delete;

  // The language whose dictionary the next dictations need (a code such as "en", in any ASCII
  // case), or empty when they need none. Returns at once, without waiting for anything but this
  // object's own short lock; the worker releases a dictionary nothing needs any more and loads
  // this one.
  void configure(std::string_view language);

  // Keeps the dictionary of `language` (any ASCII case; empty: none, and the claim holds
  // nothing) for the caller until the claim ends. Returns at once; the worker loads it when it
  // is not loaded yet.
  [[nodiscard]] Claim claim(std::string_view language);

  // The dictionary of `language` when it is the configured language or a claimed one: the
  // loaded one; while the worker loads it, that one once loaded (waiting at most the ready
  // wait; a wait ends as soon as nothing needs the language any more). nullptr when nothing
  // needs the language, and when it has no dictionary. Never loads one on the calling thread.
  std::shared_ptr<const SpellingDictionary> ready(std::string_view language) const;

  // How many callers of `ready` wait for a load now.
  std::size_t waiting() const;

 private:
  void end_claim(const std::string& language);
  void start_worker();
  void work();
  // Under `mutex_`: whether a dictation may be given the dictionary of `language`.
  bool needed(const std::string& language) const;
  // Under `mutex_`: a language whose dictionary is loaded but not needed, or one that is needed
  // but not loaded (a claimed one first: its take waits for it), or none.
  std::optional<std::string> surplus() const;
  std::optional<std::string> missing() const;

  const Loader loader_;
  const std::chrono::milliseconds ready_wait_;
  mutable std::mutex mutex_;
  // Wakes the worker: a change of what is needed, or the end.
  std::condition_variable needs_changed_;
  // Wakes the callers of `ready`: the worker loaded a language, or a language is not needed any
  // more.
  mutable std::condition_variable caught_up_;
  std::string configured_;             // lower case; empty: none
  std::map<std::string, int> claims_;  // language → claims that hold it, each at least 1
  // What the worker loaded, by language; nullptr: the language has no dictionary.
  std::map<std::string, std::shared_ptr<const SpellingDictionary>> loaded_;
  mutable std::size_t waiting_ = 0;
  bool stopping_ = false;
  bool worker_started_ = false;
  std::thread worker_;
};

}  // namespace vo
