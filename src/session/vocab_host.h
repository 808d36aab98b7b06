#pragma once
// The application's side of vocabulary learning and its watchers: the settings record of the
// application state under its lock, the settings file's serialized writer, the UI events, the
// status pill with its return to idle, the application's clock, the desktop's accessibility
// tree and the clipboard. The shell builds one at setup and hands it (shared) to every caller
// of the learning and of `start_vocab_watchers`.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/accessibility_tree.h"
#include "platform/clipboard.h"
#include "session/application_handle.h"
#include "text/learning/vocab_watchers.h"

namespace vo {

class AppVocabHost : public VocabWatcherHost {
 public:
  // `write_config` is the settings file's writer (SettingsFile::write_config). `tree` is null
  // when the desktop has no accessibility bus; `clipboard` is null when there is no display.
  using ConfigWriter = std::function<Status(const AppConfig&)>;
  AppVocabHost(ApplicationHandle app, ConfigWriter write_config,
               std::shared_ptr<AccessibilityTree> tree, std::shared_ptr<Clipboard> clipboard);

  AppConfig settings_copy() const override;
  void change_settings(const std::function<void(AppConfig&)>& change) override;
  std::unique_lock<std::mutex> settings_writers_turn() override;
  Status write_settings(const AppConfig& config) override;
  void emit(std::string_view event, std::string payload_json) override;
  void set_status(std::string_view phase, std::string_view message) override;
  void reset_to_idle_later(std::chrono::milliseconds delay) override;

  const Clock& clock() const override;
  AccessibilityTree* accessibility_tree() override;
  Result<std::string> get_clipboard_text() override;

 private:
  ApplicationHandle app_;
  ConfigWriter write_config_;
  std::shared_ptr<AccessibilityTree> tree_;
  std::shared_ptr<Clipboard> clipboard_;
};

}  // namespace vo
