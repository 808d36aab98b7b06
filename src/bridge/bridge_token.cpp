#include <filesystem>
#include <string>

#include "bridge/bridge_server.h"
#include "bridge/bridge_services.h"
#include "common/atomic_file.h"
#include "common/uuid.h"

namespace vo {

namespace {

constexpr std::string_view kTokenPrefix = "vo_";
constexpr char kNoDataFolder[] = "The data folder is not known yet";

}  // namespace

std::string make_bridge_token() {
  return std::string(kTokenPrefix) + new_uuid_v4().simple();
}

Status write_bridge_token(std::string_view token) {
  const BridgeServices services = bridge_services();
  if (!services.data_dir) return fail(kNoDataFolder);
  // The token lets any local program drive the bridge: readable by the user alone.
  return replace_file_atomically(
      services.data_dir() / kBridgeTokenFileName, token,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace vo
