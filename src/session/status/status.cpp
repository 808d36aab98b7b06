/*
 * Turns phase and pill changes into stored state, page events, tray updates and window work. The
 * two setters store on the calling thread, then post a job holding its own copies; the `_on_main`
 * functions are the bodies of those jobs. As storing comes first, `is_recording` can already
 * answer for a new phase while the tray and the pages still show the old one.
 */
#include "session/status/status.h"

#include <utility>

#include "session/status/status_pill.h"
#include "session/status/tray_state.h"
#include "settings/page_events.h"

namespace vo {

namespace {

// The overlay event goes to the pill's own window first (when it exists), then to every window.
void emit_overlay_state(const ApplicationHandle& app, const OverlayState& status) {
  const std::string payload = serialize_overlay_state(status);
  if (app.overlay_window().exists()) app.emit_to(kOverlayWindowLabel, kOverlayEvent, payload);
  app.emit(kOverlayEvent, payload);
}

}  // namespace

void set_phase(const ApplicationHandle& app, Phase phase, std::string message) {
  app.state().phase.set(phase);
  // A loop that has ended drops the job; the stored phase stays.
  app.main_thread().post(
      [app, phase, message = std::move(message)] { apply_phase_on_main(app, phase, message); });
}

void set_status(const ApplicationHandle& app, std::string_view phase, std::string_view message) {
  // Built before posting, so the pill shows the record source as it stood at this call, not when
  // the job runs.
  OverlayState status = build_overlay_state(app, phase, message);
  app.state().status.set(status);
  app.main_thread().post([app, status = std::move(status)] { apply_status_on_main(app, status); });
}

OverlayState build_overlay_state(const ApplicationHandle& app, std::string_view phase,
                                 std::string_view message) {
  OverlayState status{std::string(phase), std::string(message), std::nullopt};
  // The display phase is free text, so it is matched against the enum's text. A recording with no
  // stored source leaves `recordSource` empty.
  if (phase == phase_text(Phase::Recording)) {
    if (const auto source = app.state().record_source.get()) {
      status.recordSource = std::string(record_source_text(*source));
    }
  }
  return status;
}

bool is_recording(const ApplicationHandle& app) {
  return app.state().phase.get() == Phase::Recording;
}

void apply_phase_on_main(const ApplicationHandle& app, Phase phase, const std::string& message) {
  app.emit(kStatusEvent, serialize_status_event(StatusEvent{phase, message}));
  set_tray_state(app, tray_state_for_phase(phase));
}

void apply_status_on_main(const ApplicationHandle& app, const OverlayState& status) {
  show_overlay_window(app);
  emit_overlay_state(app, status);
}

// Stores neither the phase nor the status: it only shows them, and the tray changes before the
// status event goes out.
void announce_recording_on_main(const ApplicationHandle& app, const std::string& message,
                                const OverlayState& status) {
  set_tray_state(app, TrayState::Recording);
  app.emit(kStatusEvent, serialize_status_event(StatusEvent{Phase::Recording, message}));
  show_overlay_window(app);
  emit_overlay_state(app, status);
}

}  // namespace vo
