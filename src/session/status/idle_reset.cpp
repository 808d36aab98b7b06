/*
 * Returns the status to idle through a scheduled job that holds its own copy of the handle. The
 * soon and later variants disarm the cancel key at once instead of leaving that to the job.
 */
#include "session/status/idle_reset.h"

#include "session/status/status.h"

namespace vo {

void reset_to_idle_after(const ApplicationHandle& app, std::chrono::milliseconds delay) {
  app.scheduler().run_after(delay, [app] {
    if (app.state().phase.get() != Phase::Idle) return;
    app.flags().clear_hook_flags();
    app.flags().cancel_armed = false;
    set_status(app, "idle", "Idle");
  });
}

void reset_to_idle_soon(const ApplicationHandle& app) {
  reset_to_idle_later(app, kIdleResetDelay);
}

void reset_to_idle_later(const ApplicationHandle& app, std::chrono::milliseconds delay) {
  app.flags().cancel_armed = false;
  reset_to_idle_after(app, delay);
}

}  // namespace vo
