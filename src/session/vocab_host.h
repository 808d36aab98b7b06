#pragma once
// The application's side of vocabulary learning and its watchers: the settings record of the
// application state under its lock, the settings file's serialized writer, the UI events, the
// status pill with its return to idle, the spelling dictionary of the dictation language, the
// application's clock, the desktop's accessibility tree and the clipboard. The shell builds one at
// setup and hands it (shared) to every caller of the learning and of `start_vocab_watchers`.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/accessibility_tree.h"
#include "platform/clipboard.h"
#include "session/application_handle.h"
#include "text/learning/vocab_watchers.h"
#include "text/spelling/dictation_dictionary.h"

namespace vo {

class AppVocabHost : public VocabWatcherHost {
 public:
  // `write_config` is the settings file's writer (SettingsFile::write_config). `tree` is null
  // when the desktop has no accessibility bus; `clipboard` is null when there is no display.
  // `load_dictionary` loads a language's spelling dictionary for a learner when the dictations
  // hold none.
  using ConfigWriter = std::function<Status(const AppConfig&)>;
  AppVocabHost(ApplicationHandle app, ConfigWriter write_config,
               std::shared_ptr<AccessibilityTree> tree, std::shared_ptr<Clipboard> clipboard,
               DictationDictionary::Loader load_dictionary = load_installed_spelling_dictionary);

  AppConfig settings_copy() const override;
  void change_settings(const std::function<void(AppConfig&)>& change) override;
  std::unique_lock<std::mutex> settings_writers_turn() override;
  Status write_settings(const AppConfig& config) override;
  void emit(std::string_view event, std::string payload_json) override;
  void set_status(std::string_view phase, std::string_view message) override;
  void reset_to_idle_later(std::chrono::milliseconds delay) override;
  // The dictation dictionary's, when it holds that of the language the settings configure;
  // else (no vocabulary yet, so the dictations need none) one loaded on the calling thread for
  // this lesson alone.
  std::shared_ptr<const SpellingDictionary> spelling_dictionary() override;

  const Clock& clock() const override;
  AccessibilityTree* accessibility_tree() override;
  Result<std::string> get_clipboard_text() override;

 private:
  ApplicationHandle app_;
  ConfigWriter write_config_;
  std::shared_ptr<AccessibilityTree> tree_;
  std::shared_ptr<Clipboard> clipboard_;
  DictationDictionary::Loader load_dictionary_;
};

}  // namespace vo
