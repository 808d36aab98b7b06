#pragma once
// Delivery of a text where the user works: typed into the focused application by a paste, or
// left on the clipboard; and the clipboard's text read back.
//
// The three operations run on the calling thread and may block it (a paste sleeps, at most about
// 1.5 s in all). They hold no lock of the application state and keep no state between calls.
// Every failure is a returned message; nothing is logged or shown here.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/input_injector.h"

namespace vo {

// What delivery works with. The shell installs them once at setup; tests install doubles.
struct DeliveryServices {
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<InputInjector> input;
  std::shared_ptr<const Clock> clock;
};

// Replaces the process-wide delivery services; all three are required.
void set_delivery_services(DeliveryServices services);

// Types the text into the focused application through the clipboard and a synthetic Ctrl+V
// (Ctrl+Shift+V in a terminal). With `restore`, the clipboard's earlier text is put back once the
// application has fetched the dictated text. An empty text succeeds at once. Errors:
// "Clipboard set failed: {}", and after three refused attempts the blocked-paste message (the
// text then stays on the clipboard).
Status paste_text(std::string_view text, bool restore);

// Leaves the text on the clipboard (an empty text too). Error: "Clipboard set failed: {}".
Status set_clipboard_text(std::string_view text);

// The clipboard's text. Error: "Clipboard read failed: {}".
Result<std::string> get_clipboard_text();

}  // namespace vo
