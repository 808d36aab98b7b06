#include "text/spelling/dictation_dictionary.h"

#include <malloc.h>

#include <utility>

#include "common/log.h"
#include "common/threads.h"
#include "common/unicode.h"

namespace vo {
namespace {

constexpr char kWorkerName[] = "vo-spelling";

// Drops the last hold of a dictionary here, if it is the last, and gives the pages its tens of
// thousands of small blocks leave free back to the system, which the allocator would keep
// otherwise. A dictation still using it releases it when done, and the next release trims that.
void release(std::shared_ptr<const SpellingDictionary> dictionary) {
  if (!dictionary) return;
  dictionary.reset();
  malloc_trim(0);
}

}  // namespace

DictationDictionary::DictationDictionary(Loader loader) : loader_(std::move(loader)) {}

DictationDictionary::~DictationDictionary() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void DictationDictionary::configure(std::string_view language) {
  std::string code = to_lower_ascii(language);
  std::lock_guard lock(mutex_);
  if (code == wanted_) return;
  wanted_ = std::move(code);
  // A caller of `ready` that waits for the language configured before stops waiting.
  caught_up_.notify_all();
  if (!worker_started_ && !wanted_.empty()) {
    Result<std::thread> started = spawn_named_thread(kWorkerName, [this] { work(); });
    if (!started) {
      // The dictations go without a dictionary; the next change of language tries again.
      log_error("Velmora Ondrel spelling dictionary: {}", started.error());
      return;
    }
    worker_ = std::move(*started);
    worker_started_ = true;
  }
  wanted_changed_.notify_all();
}

std::shared_ptr<const SpellingDictionary> DictationDictionary::ready(
    std::string_view language) const {
  const std::string code = to_lower_ascii(language);
  std::unique_lock lock(mutex_);
  if (code.empty() || code != wanted_) return nullptr;
  // Bounded: a dictation goes on without the dictionary rather than wait long for it.
  caught_up_.wait_for(lock, kDictionaryReadyWait, [&] { return code != wanted_ || !behind(); });
  return code == wanted_ && held_ == code ? dictionary_ : nullptr;
}

bool DictationDictionary::behind() const {
  return worker_started_ && wanted_ != held_;
}

void DictationDictionary::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Unbounded: the worker has nothing to do until the settings configure another language or
    // the owner ends, and each of those wakes it.
    wanted_changed_.wait(lock, [&] { return stopping_ || wanted_ != held_; });
    if (stopping_) return;
    // The dictionary of the language configured before goes first: never two at once.
    std::shared_ptr<const SpellingDictionary> previous = std::move(dictionary_);
    held_.clear();
    const std::string language = wanted_;
    lock.unlock();
    release(std::move(previous));
    std::shared_ptr<const SpellingDictionary> loaded;
    if (!language.empty()) {
      try {
        loaded = loader_(language);
      } catch (const std::exception& error) {
        log_error("Velmora Ondrel spelling dictionary {}: {}", language, error.what());
      }
    }
    lock.lock();
    if (wanted_ == language) {
      dictionary_ = std::move(loaded);
      held_ = language;
      caught_up_.notify_all();
      continue;
    }
    // Another language was configured during the load: this one goes as well.
    lock.unlock();
    release(std::move(loaded));
    lock.lock();
  }
}

}  // namespace vo
