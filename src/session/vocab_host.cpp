/*
 * Adapts the application to the interface that vocabulary learning works through. Most calls
 * forward to the application handle or to the session's free functions; settings writing,
 * dictionary loading, the accessibility tree and the clipboard come from what the constructor was
 * given. Changing the settings in memory and writing them to the file are separate calls, so a
 * caller that wants both must make both.
 */
#include "session/vocab_host.h"

#include <utility>

#include "session/clipboard_text.h"
#include "session/status/idle_reset.h"
#include "session/status/status.h"
#include "speech/transcribe/stt.h"

namespace vo {

namespace {

constexpr char kNoClipboard[] = "Clipboard read failed: there is no display";

}  // namespace

AppVocabHost::AppVocabHost(ApplicationHandle app, ConfigWriter write_config,
                           std::shared_ptr<AccessibilityTree> tree,
                           std::shared_ptr<Clipboard> clipboard,
                           DictationDictionary::Loader load_dictionary)
    : app_(std::move(app)),
      write_config_(std::move(write_config)),
      tree_(std::move(tree)),
      clipboard_(std::move(clipboard)),
      load_dictionary_(std::move(load_dictionary)) {}

AppConfig AppVocabHost::settings_copy() const {
  // A snapshot: changes made to the stored settings afterwards do not show in it.
  return app_.state().config.get();
}

void AppVocabHost::change_settings(const std::function<void(AppConfig&)>& change) {
  app_.state().config.with([&](AppConfig& current) { change(current); });
}

std::unique_lock<std::mutex> AppVocabHost::settings_writers_turn() {
  // The caller owns the returned lock and keeps its turn until that lock is released or destroyed.
  return app_.state().config.writers_turn();
}

Status AppVocabHost::write_settings(const AppConfig& config) {
  return write_config_(config);
}

void AppVocabHost::emit(std::string_view event, std::string payload_json) {
  app_.emit(event, std::move(payload_json));
}

void AppVocabHost::set_status(std::string_view phase, std::string_view message) {
  // The `vo::` is needed: unqualified, the name would find this member instead of the free
  // function.
  vo::set_status(app_, phase, message);
}

void AppVocabHost::reset_to_idle_later(std::chrono::milliseconds delay) {
  vo::reset_to_idle_later(app_, delay);
}

std::shared_ptr<const SpellingDictionary> AppVocabHost::spelling_dictionary() {
  // The language is read anew on each call, so a changed setting applies from the next lesson.
  const std::string language = normalize_language(settings_copy().language);
  if (auto ready = app_.state().dictation_dictionary->ready(language)) return ready;
  // Once the lesson is in place the vocabulary is no longer empty, so the dictations load this
  // language's dictionary too, into the memory this one leaves.
  return load_dictionary_ ? load_dictionary_(language) : nullptr;
}

const Clock& AppVocabHost::clock() const {
  return app_.clock();
}

AccessibilityTree* AppVocabHost::accessibility_tree() {
  // A borrowed pointer, owned by this host; null when it was built without a tree.
  return tree_.get();
}

Result<std::string> AppVocabHost::get_clipboard_text() {
  // Having no display is an ordinary error result here, so callers need no check of their own.
  if (!clipboard_) return fail(kNoClipboard);
  return vo::get_clipboard_text(*clipboard_);
}

}  // namespace vo
