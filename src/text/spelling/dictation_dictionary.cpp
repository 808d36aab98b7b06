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

DictationDictionary::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), language_(std::move(other.language_)) {}

DictationDictionary::Claim& DictationDictionary::Claim::operator=(Claim&& other) noexcept {
  if (this == &other) return *this;
  if (owner_) owner_->end_claim(language_);
  owner_ = std::exchange(other.owner_, nullptr);
  language_ = std::move(other.language_);
  return *this;
}

DictationDictionary::Claim::~Claim() {
  if (owner_) owner_->end_claim(language_);
}

DictationDictionary::DictationDictionary(Loader loader, std::chrono::milliseconds ready_wait)
    : loader_(std::move(loader)), ready_wait_(ready_wait) {}

DictationDictionary::~DictationDictionary() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  needs_changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void DictationDictionary::configure(std::string_view language) {
  std::string code = to_lower_ascii(language);
  std::lock_guard lock(mutex_);
  if (code == configured_) return;
  configured_ = std::move(code);
  // A caller of `ready` that waits for the language configured before stops waiting, unless a
  // take still claims it.
  caught_up_.notify_all();
  if (!configured_.empty()) start_worker();
  needs_changed_.notify_all();
}

DictationDictionary::Claim DictationDictionary::claim(std::string_view language) {
  std::string code = to_lower_ascii(language);
  if (code.empty()) return Claim();
  std::lock_guard lock(mutex_);
  ++claims_[code];
  start_worker();
  needs_changed_.notify_all();
  return Claim(this, std::move(code));
}

void DictationDictionary::end_claim(const std::string& language) {
  std::lock_guard lock(mutex_);
  auto held = claims_.find(language);
  if (held == claims_.end()) return;
  if (--held->second > 0) return;
  claims_.erase(held);
  caught_up_.notify_all();
  needs_changed_.notify_all();
}

std::shared_ptr<const SpellingDictionary> DictationDictionary::ready(
    std::string_view language) const {
  const std::string code = to_lower_ascii(language);
  std::unique_lock lock(mutex_);
  if (!needed(code)) return nullptr;
  // Bounded: a dictation goes on without the dictionary rather than wait long for it.
  ++waiting_;
  caught_up_.wait_for(lock, ready_wait_,
                      [&] { return !needed(code) || !worker_started_ || loaded_.contains(code); });
  --waiting_;
  if (!needed(code)) return nullptr;
  const auto found = loaded_.find(code);
  return found == loaded_.end() ? nullptr : found->second;
}

std::size_t DictationDictionary::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool DictationDictionary::needed(const std::string& language) const {
  return !language.empty() && (language == configured_ || claims_.contains(language));
}

std::optional<std::string> DictationDictionary::surplus() const {
  for (const auto& [language, dictionary] : loaded_) {
    if (!needed(language)) return language;
  }
  return std::nullopt;
}

std::optional<std::string> DictationDictionary::missing() const {
  for (const auto& [language, claims] : claims_) {
    if (!loaded_.contains(language)) return language;
  }
  if (!configured_.empty() && !loaded_.contains(configured_)) return configured_;
  return std::nullopt;
}

void DictationDictionary::start_worker() {
  if (worker_started_) return;
  Result<std::thread> started = spawn_named_thread(kWorkerName, [this] { work(); });
  if (!started) {
    // The dictations go without a dictionary; the next change of what they need tries again.
    log_error("Velmora Ondrel spelling dictionary: {}", started.error());
    return;
  }
  worker_ = std::move(*started);
  worker_started_ = true;
}

void DictationDictionary::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Unbounded: the worker has nothing to do until the settings or a take need another
    // language, a take lets one go, or the owner ends, and each of those wakes it.
    needs_changed_.wait(lock, [&] { return stopping_ || surplus() || missing(); });
    if (stopping_) return;
    // What nothing needs goes first: a switch of language never holds two dictionaries.
    if (const auto unneeded = surplus()) {
      auto node = loaded_.extract(*unneeded);
      lock.unlock();
      release(std::move(node.mapped()));
      lock.lock();
      continue;
    }
    const std::string language = *missing();
    lock.unlock();
    std::shared_ptr<const SpellingDictionary> dictionary;
    try {
      dictionary = loader_(language);
    } catch (const std::exception& error) {
      log_error("Velmora Ondrel spelling dictionary {}: {}", language, error.what());
    }
    lock.lock();
    if (needed(language)) {
      loaded_[language] = std::move(dictionary);
      caught_up_.notify_all();
      continue;
    }
    // Nothing needs it any more since its load began: it goes as well.
    lock.unlock();
    release(std::move(dictionary));
    lock.lock();
  }
}

}  // namespace vo
