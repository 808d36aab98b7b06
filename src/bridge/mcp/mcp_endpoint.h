#pragma once
// POST /mcp: a small MCP server speaking JSON-RPC 2.0 in its plainest form, one message in the
// request body and its answer in the reply body. Every object it writes has its keys in
// ascending byte order at every depth; every failure is a JSON-RPC error with code -32000.

#include <nlohmann/json.hpp>

#include <string>

#include "bridge/routes/bridge_router.h"
#include "common/json/value.h"
#include "common/result.h"

namespace vo {

inline constexpr std::string_view kMcpProtocolVersion = "2024-11-05";
inline constexpr int kMcpErrorCode = -32000;

nlohmann::json mcp_initialize_result();
nlohmann::json mcp_tool_list();

// The reply body for the request's `id` (null when absent) and the method's outcome: the error
// object on failure, {} for a null id, else the result object with a null result sent as {}.
std::string mcp_reply_text(const nlohmann::json& id, const Result<nlohmann::json>& outcome);

// Runs one request whose body the route layer has read. `done` gets the 401 refusal or the 200
// JSON reply; it is called before this returns unless a tool has to wait (the hands-free start
// waits for the main thread, adding vocabulary for the settings file), and then later on another
// thread.
void handle_mcp(const BridgeRouterState& state, const BridgeRequestHeaders& headers,
                const json::Value& body, ReplyCallback done);

}  // namespace vo
