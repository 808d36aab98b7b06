/*
 * One text is routed to a single destination, and the returned method tells the caller which. Each
 * route ends alike: a cue where enabled, then the idle phase with its message, then the display
 * status. The clipboard serves both as the chosen destination and as the fallback, so those two
 * outcomes return the same value and differ in cue and status.
 */
#include "session/pipeline/deliver_text.h"

#include "bridge/hub/hub_events.h"
#include "common/json/writer.h"
#include "session/pipeline/delivery.h"
#include "session/status/status.h"
#include "settings/page_events.h"

namespace vo {
namespace {

constexpr std::string_view kSentToExtension = "Sent to Cursor";
constexpr std::string_view kCopiedPhase = "Copied to clipboard";
constexpr std::string_view kCopiedStatus = "Copied";

void learn_and_succeed(const AppConfig& settings, const std::string& text,
                       const PipelineServices& services) {
  // The setting and the callback are both tested, because services built without a vocabulary host
  // leave start_watchers empty.
  if (settings.autoLearnVocab && services.start_watchers) services.start_watchers(text);
  if (settings.soundEffects && services.play_cue) services.play_cue(CueKind::Success);
}

void play(const AppConfig& settings, const PipelineServices& services, CueKind kind) {
  if (settings.soundEffects && services.play_cue) services.play_cue(kind);
}

}  // namespace

std::string_view delivery_method_text(DeliveryMethod method) {
  switch (method) {
    case DeliveryMethod::Extension:
      return "extension";
    case DeliveryMethod::Paste:
      return "paste";
    case DeliveryMethod::Clipboard:
      return "clipboard";
  }
  // Reached only by a value outside the enumerators.
  return "clipboard";
}

void show_toast(const ApplicationHandle& app, std::string_view message) {
  app.emit(kToastEvent, json::string_text(message));
}

DeliveryMethod deliver_text(const ApplicationHandle& app, const AppConfig& settings,
                            const std::string& text, bool offer_to_extension,
                            const PipelineServices& services) {
  if (!settings.autoPaste) {
    (void)set_clipboard_text(text);
    play(settings, services, CueKind::Success);
    set_phase(app, Phase::Idle, std::string(kCopiedPhase));
    set_status(app, "done", kCopiedStatus);
    return DeliveryMethod::Clipboard;
  }
  // Without the offer the extension isn't contacted at all. A refusal falls through to the paste
  // before anything has been shown or played.
  if (offer_to_extension && deliver_to_extension(*app.state().bridge_hub, text, settings)) {
    learn_and_succeed(settings, text, services);
    set_phase(app, Phase::Idle, std::string(kSentToExtension));
    set_status(app, "done", kSentToExtension);
    return DeliveryMethod::Extension;
  }
  // An empty text counts as pasted, since paste_text succeeds on it at once. A failure may come
  // from the clipboard write or from the keystrokes, so the fallback below sets the text again in
  // both cases.
  auto pasted = paste_text(text, settings.restoreClipboard);
  if (pasted) {
    learn_and_succeed(settings, text, services);
    set_phase(app, Phase::Idle, std::string(kPastedText));
    set_status(app, "done", kPastedText);
    return DeliveryMethod::Paste;
  }
  (void)set_clipboard_text(text);
  play(settings, services, CueKind::Error);
  // The phase and the toast carry the full reason, the status only the short hint.
  set_phase(app, Phase::Idle, pasted.error());
  set_status(app, "error", kOnClipboardText);
  show_toast(app, pasted.error());
  return DeliveryMethod::Clipboard;
}

}  // namespace vo
