/*
 * Fills in the creation specs of the main window and the status pill's overlay, returned in that
 * order; nothing is created here.
 */
#include "shell/window_specs.h"

#include <string>

#include "session/status/pill_geometry.h"
#include "shell/embedded_page.h"
#include "shell/shell_texts.h"

namespace vo {

std::vector<WebWindowSpec> app_window_specs() {
  WebWindowSpec main;
  main.label = std::string(kMainWindowLabel);
  main.entry = std::string(kPageEntryPath);
  main.title = std::string(kProductName);
  main.width = 960;
  main.height = 680;
  main.visible_at_start = false;
  main.resizable = true;
  main.decorated = true;

  WebWindowSpec overlay;
  overlay.label = std::string(kOverlayLabel);
  overlay.entry = std::string(kPillEntryPath);
  overlay.title = std::string(kProductName);
  // The size follows the pill geometry constants, cast to whole numbers, so a change there resizes
  // this window too.
  overlay.width = static_cast<int>(kPillWidth);
  overlay.height = static_cast<int>(kPillHeight);
  overlay.visible_at_start = true;
  overlay.resizable = false;
  overlay.decorated = false;
  // The main window sets none of the four flags below and keeps the defaults of WebWindowSpec.
  overlay.transparent = true;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;
  overlay.accepts_focus = false;
  return {main, overlay};
}

}  // namespace vo
