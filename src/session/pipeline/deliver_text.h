#pragma once
// The last step of a dictation and of a retry: the final text goes to the editor extension, is
// pasted, or is left on the clipboard, and the user hears and sees how it went.

#include <string>
#include <string_view>

#include "session/application_handle.h"
#include "session/pipeline/pipeline_services.h"
#include "settings/app_config.h"

namespace vo {

enum class DeliveryMethod { Extension, Paste, Clipboard };

// "extension", "paste" or "clipboard", as the metrics log writes it.
std::string_view delivery_method_text(DeliveryMethod method);

inline constexpr std::string_view kPastedText = "Pasted";
inline constexpr std::string_view kOnClipboardText = "On clipboard — Ctrl+V";

// Sends the toast event with a plain message to every window.
void show_toast(const ApplicationHandle& app, std::string_view message);

// With `autoPaste` on: the extension first (only when `offer_to_extension`, and only when an
// /events listener takes the text), else a paste, else
// (the paste failed) the clipboard with the paste's message as a toast; with `autoPaste` off the
// clipboard. Plays the cue (when `soundEffects`), sets the phase to idle and the display status,
// and starts the vocabulary watchers (when `autoLearnVocab`) after a delivery to the extension
// or a paste. A clipboard write that fails is ignored.
DeliveryMethod deliver_text(const ApplicationHandle& app, const AppConfig& settings,
                            const std::string& text, bool offer_to_extension,
                            const PipelineServices& services);

}  // namespace vo
