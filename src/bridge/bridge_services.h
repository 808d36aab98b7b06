#pragma once
// The services the shell installed for the bridge (see BridgeServices), read at each use.

#include "bridge/bridge_server.h"

namespace vo {

// A copy of the installed services; every member may be empty when nothing was installed.
BridgeServices bridge_services();

}  // namespace vo
