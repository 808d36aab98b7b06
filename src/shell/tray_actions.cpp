#include "shell/tray_actions.h"

#include <string>
#include <utility>

#include "session/status/status_pill.h"
#include "session/status/tray_state.h"
#include "shell/main_window.h"
#include "shell/shell_texts.h"

namespace vo {

Status build_tray(const ShellContext& context) {
  TraySpec spec;
  spec.id = std::string(kTrayId);
  spec.image = tray_icon_image(TrayState::Idle);
  spec.tooltip = std::string(tray_tooltip(TrayState::Idle));
  // On this desktop the tray is an AppIndicator, which reports no click on the icon itself: any
  // click opens this menu, so its first item ("Open Velmora Ondrel") is the way into the program.
  for (const auto& entry : kTrayMenu) {
    spec.items.push_back(TrayMenuItem{std::string(entry.id), std::string(entry.label)});
  }
  spec.on_menu = [context](const std::string& id) { on_tray_menu(context, id); };
  spec.on_icon = [context](const TrayIconEvent& event) { on_tray_icon(context, event); };
  auto tray = context.tray_builder->build(std::move(spec));
  if (!tray) return fail(tray.error());
  context.app.set_tray(std::move(*tray));
  return ok();
}

void on_tray_menu(const ShellContext& context, std::string_view item_id) {
  if (item_id == "show" || item_id == "history") {
    open_main_window_on(context, "history");
  } else if (item_id == "pill") {
    show_status_pill(context.app);
  } else if (item_id == "settings") {
    open_main_window_on(context, "settings");
  } else if (item_id == "handsfree") {
    // The phase is read under its lock, and the lock is released before acting on it.
    switch (context.app.state().phase.get()) {
      case Phase::Idle:
        // A refused start shows its own status; the tray has nothing to add.
        (void)context.backends.start_handsfree();
        break;
      case Phase::Recording:
        context.backends.stop_dictation();
        break;
      case Phase::Processing:
        break;
    }
  } else if (item_id == "cancel") {
    context.backends.cancel_dictation();
  } else if (item_id == "quit") {
    context.windows->exit(0);
  }
}

void on_tray_icon(const ShellContext& context, const TrayIconEvent& event) {
  if (event.kind != TrayIconEvent::Kind::Click || event.button != TrayIconEvent::Button::Left ||
      !event.released) {
    return;
  }
  show_status_pill(context.app);
  show_main_window(context);
}

}  // namespace vo
