#include "session/pipeline/history_save_failure.h"

#include "session/pipeline/deliver_text.h"
#include "session/status/idle_reset.h"
#include "session/status/status.h"
#include "session/status/tray_state.h"

namespace vo {

void show_history_save_failure(const ApplicationHandle& app, std::string_view message) {
  // A newer recording or processing owns the pill; the toast still says what was lost.
  if (app.state().phase.get() == Phase::Idle) {
    set_status(app, "error", message);
    set_tray_state(app, TrayState::Error);
    reset_to_idle_soon(app);
  }
  show_toast(app, message);
}

}  // namespace vo
