#pragma once
// A Clipboard double: holds a text (or nothing) that tests set, and can be made to fail. A test
// plays the application that pastes with `fetch_as_target`, which counts as a fetch.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.h"

namespace vo::test {

class ScriptedClipboard : public Clipboard {
 public:
  Status set_text(std::string_view text) override {
    std::lock_guard guard(lock_);
    if (set_error_) return fail(*set_error_);
    text_ = std::string(text);
    return ok();
  }
  Result<std::string> get_text() override {
    std::lock_guard guard(lock_);
    if (read_error_) return fail(*read_error_);
    if (!text_) return fail("the clipboard is empty");
    return *text_;
  }

  std::uint64_t text_fetches() override {
    std::lock_guard guard(lock_);
    return fetches_;
  }
  // Waits in real time for a fetch_as_target from any thread.
  bool wait_for_text_fetch(std::uint64_t seen, std::chrono::milliseconds limit) override {
    std::unique_lock guard(lock_);
    ++waiters_;
    changed_.notify_all();
    const bool fetched = changed_.wait_for(guard, limit, [&] { return fetches_ > seen; });
    --waiters_;
    return fetched;
  }

  // What a pasting application gets: the text held now, counted as a fetch.
  std::optional<std::string> fetch_as_target() {
    std::lock_guard guard(lock_);
    ++fetches_;
    changed_.notify_all();
    return text_;
  }

  // Blocks (bounded) until someone waits in wait_for_text_fetch; false at the limit.
  bool wait_for_a_waiter(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return waiters_ > 0; });
  }

  void hold(std::optional<std::string> text) {
    std::lock_guard guard(lock_);
    text_ = std::move(text);
  }
  void fail_reads(std::optional<std::string> error) {
    std::lock_guard guard(lock_);
    read_error_ = std::move(error);
  }
  void fail_writes(std::optional<std::string> error) {
    std::lock_guard guard(lock_);
    set_error_ = std::move(error);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int waiters_ = 0;
  std::optional<std::string> text_;
  std::optional<std::string> read_error_;
  std::optional<std::string> set_error_;
  std::uint64_t fetches_ = 0;
};

}  // namespace vo::test
