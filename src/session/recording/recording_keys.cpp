// Paste-last and the short threads the keyboard hook starts for its chords, so that the hook
// returns at once.

#include <utility>

#include "common/log.h"
#include "common/threads.h"
#include "history/history_store.h"
#include "session/pipeline/deliver_text.h"
#include "session/pipeline/delivery.h"
#include "session/recording/recording_control.h"
#include "session/recording/recording_texts.h"

namespace vo {
namespace {

constexpr std::string_view kNothingToPaste = "No transcript to paste";

template <typename Body>
void start_key_thread(std::string_view name, Body body) {
  auto started = start_detached_thread(std::string(name), std::move(body));
  // The key press is lost; the user can press it again.
  if (!started) log_error("Velmora Ondrel {}: {}", name, started.error());
}

}  // namespace

Status paste_last(const ApplicationHandle& app) {
  AppState& state = app.state();
  // The lock stays held while the history is asked, so that a transcript stored meanwhile is
  // not passed over.
  const std::optional<std::string> text =
      state.last_transcript.with([&](const std::optional<std::string>& last) {
        if (last) return last;
        if (!state.history) return std::optional<std::string>();
        auto newest = state.history->last_ok_text();
        if (!newest) return std::optional<std::string>();
        return *newest;
      });
  if (!text) return fail(std::string(kNothingToPaste));
  const bool restore = state.config.with([](const AppConfig& c) { return c.restoreClipboard; });
  return paste_text(*text, restore);
}

void on_handsfree_key(const ApplicationHandle& app) {
  start_key_thread("vo-key-lock", [app] { toggle_handsfree(app); });
}

void on_cancel_key(const ApplicationHandle& app) {
  start_key_thread("vo-key-cancel", [app] { cancel_dictation(app); });
}

void on_paste_last_key(const ApplicationHandle& app) {
  start_key_thread("vo-key-paste", [app] {
    if (auto pasted = paste_last(app); !pasted) show_toast(app, pasted.error());
  });
}

}  // namespace vo
