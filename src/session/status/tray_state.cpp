/*
 * Maps phases to tray states and states to tooltips, and puts a state's image and tooltip on the
 * tray in one main-thread job. The image is fetched on the calling thread and travels inside the
 * job.
 */
#include "session/status/tray_state.h"

#include <utility>

#include "session/application_handle.h"

namespace vo {

std::string_view tray_tooltip(TrayState state) {
  switch (state) {
    case TrayState::Idle:
      return "Velmora Ondrel — idle";
    case TrayState::Recording:
      return "Velmora Ondrel — listening…";
    case TrayState::Processing:
      return "Velmora Ondrel — transcribing…";
    case TrayState::Error:
      return "Velmora Ondrel — error";
  }
  return "Velmora Ondrel — idle";
}

TrayState tray_state_for_phase(Phase phase) {
  switch (phase) {
    case Phase::Idle:
      return TrayState::Idle;
    case Phase::Recording:
      return TrayState::Recording;
    case Phase::Processing:
      return TrayState::Processing;
  }
  // Reached only by a value outside the enum, which then reads as idle.
  return TrayState::Idle;
}

void set_tray_state(const ApplicationHandle& app, TrayState state) {
  auto apply = [app, state, image = tray_icon_image(state)] {
    // Looked up when the job runs, so a tray created after the call but before the job still gets
    // the change.
    const auto tray = app.tray();
    if (!tray) return;
    tray->set_image(image);
    tray->set_tooltip(tray_tooltip(state));
  };
  // A loop that has ended or stalls leaves the tray as it is; the state itself is not stored.
  app.main_thread().post_and_wait(std::move(apply));
}

}  // namespace vo
