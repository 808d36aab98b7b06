#include <fmt/format.h>

#include "bridge/bridge_server.h"
#include "common/json/writer.h"
#include "history/history_store.h"
#include "settings/page_events.h"
#include "settings/settings_json.h"
#include "shell/commands/command_bodies.h"
#include "shell/shell_texts.h"

namespace vo {

namespace {}  // namespace

Status save_config(const CommandContext& context, AppConfig config) {
  AppState& state = context.app.state();
  AppConfig previous = state.config.get();

  if (config.bridge.enabled && config.bridge.token.empty())
    config.bridge.token = make_bridge_token();
  state.config.set(config);

  if (Status registered = context.backends.register_hotkeys(); !registered) {
    state.config.set(std::move(previous));
    (void)context.backends.register_hotkeys();
    context.app.emit(kHotkeyErrorEvent, json::string_text(registered.error()));
    return registered;
  }
  if (Status written = context.write_config(config); !written) return written;

  context.backends.apply_bridge_settings();

  // The kept audio follows the new retention at once; its outcome changes nothing here.
  if (state.history) {
    std::int64_t days = config.keepAudio ? retention_days_for_prune(config.audioRetentionDays) : 0;
    (void)state.history->prune_audio(days);
  }

  if (Status launch = apply_launch_at_login(context); !launch) return launch;

  context.app.emit(kConfigChangedEvent, serialize_hotkeys(config.hotkeys));
  return ok();
}

Status apply_launch_at_login(const CommandContext& context) {
  bool enabled =
      context.app.state().config.with([](const AppConfig& config) { return config.launchAtLogin; });
  if (enabled) return context.launch_at_login->enable();
  (void)context.launch_at_login->disable();
  return ok();
}

}  // namespace vo
