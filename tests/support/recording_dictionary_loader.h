#pragma once
// A spelling-dictionary loader for DictationDictionary that records every load (the language and
// the thread it ran on) and keeps a weak hold of what it loaded, so a test can see where a
// dictionary was loaded and whether it has been released since. By default it loads the
// installed dictionaries. While `hold` is set, a load waits (20 s at most) until `release`.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/spelling/dictation_dictionary.h"
#include "text/spelling/spelling_dictionary.h"

namespace vo::test {

class RecordingDictionaryLoader : public std::enable_shared_from_this<RecordingDictionaryLoader> {
 public:
  struct Load {
    std::string language;
    std::thread::id thread;
    std::weak_ptr<const SpellingDictionary> dictionary;
  };

  // The installed dictionaries, or those of `folder`.
  static std::shared_ptr<RecordingDictionaryLoader> installed() {
    return std::make_shared<RecordingDictionaryLoader>(std::filesystem::path());
  }
  static std::shared_ptr<RecordingDictionaryLoader> of_folder(std::filesystem::path folder) {
    return std::make_shared<RecordingDictionaryLoader>(std::move(folder));
  }
  explicit RecordingDictionaryLoader(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The loader to hand to a DictationDictionary; it keeps this object alive.
  DictationDictionary::Loader loader() {
    return [self = shared_from_this()](std::string_view language) { return self->load(language); };
  }

  std::vector<Load> loads() const {
    std::lock_guard guard(lock_);
    return loads_;
  }
  // The languages loaded on `thread`, in order.
  std::vector<std::string> languages_loaded_on(std::thread::id thread) const {
    std::vector<std::string> languages;
    for (const Load& load : loads()) {
      if (load.thread == thread) languages.push_back(load.language);
    }
    return languages;
  }
  // Whether every dictionary loaded so far but those of `kept` has been destroyed.
  bool released_all_but(const std::shared_ptr<const SpellingDictionary>& kept) const {
    for (const Load& load : loads()) {
      const auto held = load.dictionary.lock();
      if (held && held != kept) return false;
    }
    return true;
  }
  std::size_t started() const {
    std::lock_guard guard(lock_);
    return started_;
  }

  void hold() {
    std::lock_guard guard(lock_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard guard(lock_);
      held_ = false;
    }
    changed_.notify_all();
  }

 private:
  std::shared_ptr<const SpellingDictionary> load(std::string_view language) {
    {
      std::unique_lock guard(lock_);
      ++started_;
      changed_.wait_for(guard, std::chrono::seconds(20), [this] { return !held_; });
    }
    auto dictionary = folder_.empty() ? load_installed_spelling_dictionary(language)
                                      : load_spelling_dictionary(language, folder_);
    std::lock_guard guard(lock_);
    loads_.push_back({std::string(language), std::this_thread::get_id(), dictionary});
    return dictionary;
  }

  const std::filesystem::path folder_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  std::size_t started_ = 0;
  std::vector<Load> loads_;
};

}  // namespace vo::test
