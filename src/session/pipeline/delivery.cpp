#include "session/pipeline/delivery.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <utility>

#include "platform/system_clock.h"
#include "session/clipboard_text.h"
#include "session/pipeline/terminal_windows.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

constexpr char kClipboardSetFailed[] = "Clipboard set failed: {}";
constexpr char kPasteBlocked[] =
    "Paste blocked ({}). Text is on the clipboard — press Ctrl+V. If the target app is running "
    "as Administrator, Velmora Ondrel usually cannot inject keys.";
constexpr char kNoClipboard[] = "no clipboard is available";
constexpr char kNoInput[] = "synthetic input is not available";

constexpr int kAttempts = 3;
// Lets the clipboard change reach the desktop before the keystroke.
constexpr auto kBeforeKeys = 50ms;
// The shortest time between the keystroke and the restore; the restore then also waits for the
// target to fetch the dictated text, for at most kFetchWait in all.
constexpr auto kRestoreMinimum = 80ms;
constexpr auto kFetchWait = 1000ms;

std::chrono::milliseconds wait_after_failure(int attempt) {
  return std::chrono::milliseconds(70 + 50 * attempt);
}
std::chrono::milliseconds wait_after_success(int attempt) {
  return std::chrono::milliseconds(50 + 40 * attempt);
}

std::mutex services_lock;

// Never freed: detached tasks may still read it while the process exits.
DeliveryServices& installed() {
  static auto* services = new DeliveryServices;
  return *services;
}

DeliveryServices current_services() {
  std::lock_guard guard(services_lock);
  DeliveryServices services = installed();
  if (!services.clock) services.clock = std::make_shared<SystemClock>();
  return services;
}

Status put_on_clipboard(Clipboard* clipboard, std::string_view text) {
  if (clipboard == nullptr) return fail(fmt::format(kClipboardSetFailed, kNoClipboard));
  if (auto set = clipboard->set_text(text); !set) {
    return fail(fmt::format(kClipboardSetFailed, set.error()));
  }
  return ok();
}

// One attempt: Ctrl+V (Ctrl+Shift+V in a terminal) after letting go of every held modifier. The
// run is dropped on return, which releases whatever a failed step left down.
Status send_paste_keys(InputInjector* input, bool terminal) {
  if (input == nullptr) return fail(fmt::format("Input init: {}", kNoInput));
  auto run = input->open();
  if (!run) return fail(fmt::format("Input init: {}", run.error()));
  KeyInjection& keys = **run;
  // A modifier the user still holds (the chord that ended the recording, say) would turn the
  // keystroke into another chord.
  if (auto released = keys.release_held_modifiers(); !released) {
    return fail(fmt::format("Modifier release: {}", released.error()));
  }
  if (auto pressed = keys.press(InjectedKey::Control); !pressed) {
    return fail(fmt::format("Ctrl press: {}", pressed.error()));
  }
  if (terminal) {
    if (auto pressed = keys.press(InjectedKey::Shift); !pressed) {
      return fail(fmt::format("Shift press: {}", pressed.error()));
    }
  }
  if (auto clicked = keys.click(InjectedKey::V); !clicked) {
    return fail(fmt::format("V click: {}", clicked.error()));
  }
  if (terminal) {
    if (auto released = keys.release(InjectedKey::Shift); !released) {
      return fail(fmt::format("Shift release: {}", released.error()));
    }
  }
  if (auto released = keys.release(InjectedKey::Control); !released) {
    return fail(fmt::format("Ctrl release: {}", released.error()));
  }
  return ok();
}

}  // namespace

void set_delivery_services(DeliveryServices services) {
  std::lock_guard guard(services_lock);
  installed() = std::move(services);
}

Status paste_text(std::string_view text, bool restore) {
  if (text.empty()) return ok();
  const DeliveryServices services = current_services();
  Clipboard* clipboard = services.clipboard.get();

  std::optional<std::string> saved;
  if (restore && clipboard != nullptr) {
    if (auto previous = clipboard->get_text()) saved = std::move(*previous);
  }
  if (auto set = put_on_clipboard(clipboard, text); !set) return set;
  services.clock->sleep_for(kBeforeKeys);

  const bool terminal =
      services.input != nullptr && is_terminal_window(services.input->focused_window_class());
  // Fetches before the keystroke are not the target's (a clipboard manager copying the text).
  const std::uint64_t fetches_before = clipboard->text_fetches();

  std::string last_error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto sent = send_paste_keys(services.input.get(), terminal);
    if (!sent) {
      last_error = sent.error();
      services.clock->sleep_for(wait_after_failure(attempt));
      continue;
    }
    services.clock->sleep_for(wait_after_success(attempt));
    if (restore && saved) {
      // The target asks for the text only after it has read the keystroke: restoring before
      // that would paste the old text.
      services.clock->sleep_for(kRestoreMinimum);
      clipboard->wait_for_text_fetch(fetches_before, kFetchWait - kRestoreMinimum);
      (void)clipboard->set_text(*saved);
    }
    return ok();
  }
  // The dictated text stays on the clipboard for the user to paste by hand.
  return fail(fmt::format(kPasteBlocked, last_error));
}

Status set_clipboard_text(std::string_view text) {
  const DeliveryServices services = current_services();
  return put_on_clipboard(services.clipboard.get(), text);
}

Result<std::string> get_clipboard_text() {
  const DeliveryServices services = current_services();
  if (!services.clipboard) return fail(fmt::format("Clipboard read failed: {}", kNoClipboard));
  return get_clipboard_text(*services.clipboard);
}

}  // namespace vo
