#pragma once
// A VocabWatcherHost double: the settings record in memory behind its own lock, a settings
// writer whose result the test scripts, a log of every call that reaches the application (in
// order), virtual time, a fake accessibility tree, a scripted clipboard and the spelling
// dictionary the test gives it (none by default).

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_accessibility_tree.h"
#include "support/fake_clock.h"
#include "text/learning/vocab_watchers.h"
#include "text/spelling/spelling_dictionary.h"

namespace vo::test {

class RecordingVocabHost : public VocabWatcherHost {
 public:
  // One call that reached the application: "write", "emit", "status" or "reset".
  struct Call {
    std::string kind;
    std::string name;    // event name, status phase, reset delay in ms
    std::string detail;  // event payload, status message
    bool operator==(const Call&) const = default;
  };

  explicit RecordingVocabHost(AppConfig settings = {}) : settings_(std::move(settings)) {}

  AppConfig settings_copy() const override {
    std::lock_guard guard(lock_);
    return settings_;
  }
  void change_settings(const std::function<void(AppConfig&)>& change) override {
    std::lock_guard guard(lock_);
    change(settings_);
  }
  Status write_settings(const AppConfig& config) override {
    std::function<Status(const AppConfig&)> writer;
    {
      std::lock_guard guard(lock_);
      writes_.push_back(config);
      calls_.push_back({"write", "", ""});
      writer = writer_;
    }
    return writer ? writer(config) : ok();
  }
  void emit(std::string_view event, std::string payload_json) override {
    record({"emit", std::string(event), std::move(payload_json)});
  }
  void set_status(std::string_view phase, std::string_view message) override {
    record({"status", std::string(phase), std::string(message)});
  }
  void reset_to_idle_later(std::chrono::milliseconds delay) override {
    record({"reset", std::to_string(delay.count()), ""});
  }

  std::shared_ptr<const SpellingDictionary> spelling_dictionary() override {
    std::lock_guard guard(lock_);
    return dictionary_;
  }

  const Clock& clock() const override { return clock_; }
  AccessibilityTree* accessibility_tree() override { return tree_enabled_ ? &tree_ : nullptr; }
  Result<std::string> get_clipboard_text() override {
    std::function<Result<std::string>()> clipboard;
    {
      std::lock_guard guard(lock_);
      clipboard = clipboard_;
    }
    if (!clipboard) return fail("Clipboard read failed: the clipboard is empty");
    return clipboard();
  }

  // --- for the test
  FakeClock& fake_clock() { return clock_; }
  FakeAccessibilityTree& tree() { return tree_; }
  void disable_tree() { tree_enabled_ = false; }
  // Runs instead of a successful write; its result is the write's result.
  void set_writer(std::function<Status(const AppConfig&)> writer) {
    std::lock_guard guard(lock_);
    writer_ = std::move(writer);
  }
  void set_clipboard(std::function<Result<std::string>()> clipboard) {
    std::lock_guard guard(lock_);
    clipboard_ = std::move(clipboard);
  }
  void set_dictionary(std::shared_ptr<const SpellingDictionary> dictionary) {
    std::lock_guard guard(lock_);
    dictionary_ = std::move(dictionary);
  }
  void set_settings(AppConfig settings) {
    std::lock_guard guard(lock_);
    settings_ = std::move(settings);
  }
  std::vector<Call> calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }
  std::vector<AppConfig> writes() const {
    std::lock_guard guard(lock_);
    return writes_;
  }

 private:
  void record(Call call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex lock_;
  AppConfig settings_;
  std::function<Status(const AppConfig&)> writer_;
  std::function<Result<std::string>()> clipboard_;
  std::shared_ptr<const SpellingDictionary> dictionary_;
  std::vector<AppConfig> writes_;
  std::vector<Call> calls_;
  FakeClock clock_;
  FakeAccessibilityTree tree_;
  bool tree_enabled_ = true;
};

}  // namespace vo::test
