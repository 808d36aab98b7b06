#include <fmt/format.h>

#include <optional>
#include <utility>

#include "bridge/bridge_server.h"
#include "common/json/writer.h"
#include "history/history_store.h"
#include "settings/page_events.h"
#include "settings/settings_json.h"
#include "settings/vocabulary_merge.h"
#include "shell/commands/command_bodies.h"
#include "shell/shell_texts.h"

namespace vo {

namespace {

// Puts the record in place (its vocabulary merged when `read` is given), registers its shortcuts
// (putting the previous record back when they are refused) and writes it. No other writer
// changes the record or the file meanwhile, so the previous record is still the one to restore,
// and no older record is written after this one.
Status replace_and_write(const CommandContext& context, AppConfig& config,
                         const std::optional<AppConfig>& read) {
  AppState& state = context.app.state();
  Status registered = ok();
  {
    const auto turn = state.config.writers_turn();
    AppConfig previous = state.config.with([&](AppConfig& current) {
      if (read) merge_vocabulary_changed_elsewhere(config, *read, current);
      return std::exchange(current, config);
    });
    registered = context.backends.register_hotkeys();
    if (registered) return context.write_config(config);
    state.config.set(std::move(previous));
    (void)context.backends.register_hotkeys();
  }
  context.app.emit(kHotkeyErrorEvent, json::string_text(registered.error()));
  return registered;
}

}  // namespace

Status save_config(const CommandContext& context, AppConfig config,
                   const std::optional<AppConfig>& read) {
  AppState& state = context.app.state();
  if (config.bridge.enabled && config.bridge.token.empty())
    config.bridge.token = make_bridge_token();

  if (Status replaced = replace_and_write(context, config, read); !replaced) return replaced;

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
