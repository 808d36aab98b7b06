#pragma once
// The editor bridge's life: the loopback server started and stopped with the settings, its bearer
// token and the file `bridge.token` that hands the token to the extension, and the state the
// settings page shows.
//
// `apply_bridge_settings`, `rotate_bridge_token` and `get_bridge_status` may be called from any
// thread (the commands call them on the main thread); none of them waits for a server: servers
// run on the bridge's own I/O thread, and starting or stopping one only posts work to it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/hub/bridge_hub.h"
#include "bridge/stop_signal.h"
#include "common/result.h"
#include "session/application_handle.h"
#include "settings/app_config.h"

namespace vo {

// The port served when the settings hold 0.
inline constexpr std::uint16_t kDefaultBridgePort = 47831;
inline constexpr std::string_view kBridgeTokenFileName = "bridge.token";

// What the bridge needs of the rest of the program. The shell installs them once at setup,
// before the first `apply_bridge_settings`; tests install their own.
struct BridgeServices {
  // The settings file's one serialized writer (SettingsFile::write_config). Blocks.
  std::function<Status(const AppConfig&)> write_config;
  // The data folder, resolved at each call (SettingsFile::data_dir).
  std::function<std::filesystem::path()> data_dir;
  // Starts hands-free dictation as a main-thread job and calls `reply` exactly once with its
  // outcome. Empty: the recording control's `start_handsfree_on_main`.
  std::function<void(const ApplicationHandle&, std::function<void(Status)> reply)> start_handsfree;
};

void set_bridge_services(BridgeServices services);

// What the settings page shows; written with its keys in field order.
struct BridgeStatus {
  bool enabled = false;
  std::uint16_t port = 0;  // as stored: 0 stays 0
  bool serverRunning = false;
  bool extensionConnected = false;
  std::optional<std::uint64_t> lastSeenMsAgo;  // none: never seen
  std::optional<std::string> focus;            // none: no context pushed

  bool operator==(const BridgeStatus&) const = default;
};

std::string serialize_bridge_status(const BridgeStatus& status);

// Where a server listens: always 127.0.0.1.
struct BridgeAddress {
  std::uint16_t port = kDefaultBridgePort;
};

// A new bridge token: "vo_" and a new random UUID as 32 lowercase hexadecimal digits.
std::string make_bridge_token();

// Stops the running server, and when the bridge is enabled makes sure a token exists (writing
// the settings when it had to make one), writes `bridge.token` and starts a new server on
// 127.0.0.1 and the configured port. Failures are logged or ignored; a failed bind shows a
// toast. Needs the application handle attached to the hub.
void apply_bridge_settings(const std::shared_ptr<BridgeHub>& hub);

// The server task: binds 127.0.0.1 and the port and serves the bridge's routes with `token`
// until `stop` fires. Returns at once; the work runs on the bridge's I/O thread. `generation`
// is the hub's number for this server (BridgeHub::begin_server): only the newest server changes
// the running flag.
void serve_bridge(std::string token, BridgeAddress address, std::shared_ptr<BridgeHub> hub,
                  StopReceiver stop, std::uint64_t generation);

// Replaces `bridge.token` in the data folder with the token text alone (0600, atomically).
// Success or the system's error text. The folder is not created here.
Status write_bridge_token(std::string_view token);

// A new token, written to the settings (on failure: that error, and nothing changes), put in
// the application's settings and in `bridge.token`, and applied (the server restarts with it
// when the bridge is enabled). Returns the new token.
Result<std::string> rotate_bridge_token(const ApplicationHandle& app);

BridgeStatus get_bridge_status(const ApplicationHandle& app);

}  // namespace vo
