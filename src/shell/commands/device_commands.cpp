/*
 * Carries out the microphone test, the switch of the page's view and the end of a shortcut
 * capture, reaching devices, windows and shortcuts through the context alone.
 */
#include <fmt/format.h>

#include <algorithm>

#include "common/json/writer.h"
#include "settings/page_events.h"
#include "shell/commands/command_bodies.h"
#include "shell/shell_texts.h"

namespace vo {

namespace {

constexpr float kTestMicSeconds = 1.5f;

}  // namespace

Result<std::string> test_mic(const CommandContext& context) {
  context.backends.stop_mic_preview();
  // Only the name is copied out, so the recording below runs outside the config's `with`.
  std::string device =
      context.app.state().config.with([](const AppConfig& config) { return config.inputDevice; });
  auto take = context.backends.record_for_seconds(device, kTestMicSeconds);
  if (!take) return fail(take.error());
  return fmt::format("Captured {} upload bytes ({:.1f}s @ {} Hz)", take->bytes.size(),
                     static_cast<double>(take->duration_ms) / 1000.0, take->sample_rate);
}

Status open_window(const CommandContext& context, std::string_view name) {
  constexpr std::string_view kPages[] = {"main", "history", "account", "settings", "vocabulary"};
  if (std::find(std::begin(kPages), std::end(kPages), name) == std::end(kPages)) {
    return fail(fmt::format("Unknown window: {}", name));
  }
  // No main window counts as success, and no navigate event is sent.
  if (!context.windows->has_main_window()) return ok();
  context.windows->show_main_window();
  context.app.emit(kNavigateEvent, json::string_text(name));
  return ok();
}

Status end_hotkey_capture(const CommandContext& context) {
  std::uint32_t open_before = context.backends.leave_hotkey_capture();
  // Only the close that takes the count from 1 to 0 goes on to the shortcuts: 2 means another
  // capture is still open, 0 that none was.
  if (open_before != 1) return ok();
  context.backends.end_capture_mode();
  return context.backends.register_hotkeys();
}

}  // namespace vo
