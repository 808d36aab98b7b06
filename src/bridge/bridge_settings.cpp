// Starting and stopping the bridge server with the settings, and the token rotation.

#include <utility>

#include "bridge/bridge_server.h"
#include "bridge/bridge_services.h"

namespace vo {

namespace {

constexpr char kNoSettingsWriter[] = "The settings file cannot be written yet";

Status write_settings(const AppConfig& config) {
  const BridgeServices services = bridge_services();
  if (!services.write_config) return fail(kNoSettingsWriter);
  return services.write_config(config);
}

}  // namespace

void apply_bridge_settings(const std::shared_ptr<BridgeHub>& hub) {
  // Stop the running server without waiting for it; the new one does not wait either.
  if (std::function<void()> stop = hub->take_shutdown()) stop();
  hub->retire_servers();

  const std::shared_ptr<ApplicationHandle> app = hub->app();
  AppConfig config = app->state().config.get();
  if (!config.bridge.enabled) return;

  if (config.bridge.token.empty()) {
    const auto turn = app->state().config.writers_turn();
    config = app->state().config.get();
    if (config.bridge.token.empty()) config.bridge.token = make_bridge_token();
    // A failed write is mended by the next successful one; the token lives in memory meanwhile.
    (void)write_settings(config);
    const std::string token = config.bridge.token;
    app->state().config.with([&](AppConfig& current) { current.bridge.token = token; });
  }
  (void)write_bridge_token(config.bridge.token);

  // Another start that overlapped this one got there first.
  if (hub->server_running()) return;

  const BridgeAddress address{config.bridge.port == 0 ? kDefaultBridgePort : config.bridge.port};
  auto [sender, receiver] = make_stop_signal();
  // Held in a shared pointer because the hub keeps a copyable function: the sender fires when
  // the last copy goes, so replacing or dropping the stored function stops this server too.
  auto shared_sender = std::make_shared<StopSender>(std::move(sender));
  hub->set_shutdown([shared_sender] { shared_sender->fire(); });
  const std::uint64_t generation = hub->begin_server();
  serve_bridge(config.bridge.token, address, hub, std::move(receiver), generation);
}

Result<std::string> rotate_bridge_token(const ApplicationHandle& app) {
  std::string token;
  {
    const auto turn = app.state().config.writers_turn();
    AppConfig config = app.state().config.get();
    config.bridge.token = make_bridge_token();
    if (Status written = write_settings(config); !written) return fail(written.error());
    token = config.bridge.token;
    app.state().config.with([&](AppConfig& current) { current.bridge.token = token; });
  }
  (void)write_bridge_token(token);
  apply_bridge_settings(app.state().bridge_hub);
  return token;
}

}  // namespace vo
