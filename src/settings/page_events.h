#pragma once
// The events the core sends its pages, each named "velmora-ondrel://" and a kebab-case word. The
// page listens for the same list (web/src/events.ts); a name lives here once, for every sender.

#include <string_view>

namespace vo {

// Shows one page of the main window; payload: the page's name.
inline constexpr std::string_view kNavigateEvent = "velmora-ondrel://navigate";
// A short message for the main window's toasts; payload: the text.
inline constexpr std::string_view kToastEvent = "velmora-ondrel://toast";
// A shortcut could not be registered; payload: the message.
inline constexpr std::string_view kHotkeyErrorEvent = "velmora-ondrel://hotkey-error";
// The settings were saved; payload: the four shortcuts.
inline constexpr std::string_view kConfigChangedEvent = "velmora-ondrel://config-changed";
// The history list is to be read again; payload: null.
inline constexpr std::string_view kHistoryUpdatedEvent = "velmora-ondrel://history-updated";
// The dictation's phase and message.
inline constexpr std::string_view kStatusEvent = "velmora-ondrel://status";
// What the status pill shows.
inline constexpr std::string_view kOverlayEvent = "velmora-ondrel://overlay";
// The pointer came onto the pill or left it; payload: true or false.
inline constexpr std::string_view kOverlayHoverEvent = "velmora-ondrel://overlay-hover";
// A correction was learned.
inline constexpr std::string_view kVocabLearnedEvent = "velmora-ondrel://vocab-learned";
// The modifiers held while a shortcut is captured.
inline constexpr std::string_view kCaptureModifiersEvent = "velmora-ondrel://capture-modifiers";
// The account's sign-in status.
inline constexpr std::string_view kSessionEvent = "velmora-ondrel://session";

}  // namespace vo
