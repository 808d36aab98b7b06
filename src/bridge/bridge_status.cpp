/*
 * Takes a snapshot of the bridge's state from the settings and the hub and turns it into JSON;
 * each hub value is locked separately, so fields may differ by a moment.
 */
#include <chrono>

#include "bridge/bridge_server.h"
#include "common/json/writer.h"

namespace vo {

BridgeStatus get_bridge_status(const ApplicationHandle& app) {
  const AppConfig config = app.state().config.get();
  const BridgeHub& hub = *app.state().bridge_hub;

  BridgeStatus status;
  status.enabled = config.bridge.enabled;
  status.port = config.bridge.port;
  status.extensionConnected = hub.extension_connected();
  // A stamp landing after the connected check can pair false with an age near zero.
  if (const auto seen = hub.last_seen()) {
    const auto elapsed = hub.clock().steady_now() - *seen;
    // Fractions of a millisecond are dropped: 1999.7 ms gives 1999.
    status.lastSeenMsAgo = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  if (const auto context = hub.context()) status.focus = context->focus;
  status.serverRunning = hub.server_running();
  return status;
}

std::string serialize_bridge_status(const BridgeStatus& status) {
  json::Writer writer;
  writer.begin_object();
  writer.key("enabled");
  writer.boolean(status.enabled);
  writer.key("port");
  writer.unsigned_integer(status.port);
  writer.key("serverRunning");
  writer.boolean(status.serverRunning);
  writer.key("extensionConnected");
  writer.boolean(status.extensionConnected);
  writer.key("lastSeenMsAgo");
  if (status.lastSeenMsAgo) {
    writer.unsigned_integer(*status.lastSeenMsAgo);
  } else {
    // The key stays, with a null, so a reader can tell never seen from 0 ms ago.
    writer.null();
  }
  writer.key("focus");
  if (status.focus) {
    writer.string(*status.focus);
  } else {
    writer.null();
  }
  writer.end_object();
  return writer.take();
}

}  // namespace vo
