#include "shell/main_window.h"

#include <string>

#include "common/json/writer.h"
#include "settings/page_events.h"
#include "shell/shell_texts.h"

namespace vo {

void show_main_window(const ShellContext& context) {
  if (!context.windows->has_main_window()) return;
  context.windows->show_main_window();
}

void open_main_window_on(const ShellContext& context, std::string_view page) {
  show_main_window(context);
  context.app.emit(kNavigateEvent, json::string_text(page));
}

void on_main_window_event(const ShellContext& context, std::string_view label, WindowEvent event) {
  if (label != kMainWindowLabel) return;
  switch (event) {
    case WindowEvent::FocusLost:
      context.backends.end_captures_and_reregister();
      break;
    case WindowEvent::CloseRequested:
      // The window is only hidden: it keeps its page and state and is shown again later.
      context.windows->hide_main_window();
      break;
    case WindowEvent::FocusGained:
      break;
  }
}

}  // namespace vo
