#pragma once
// The four MCP tools and `tools/call`, which picks one and wraps its text in a tool result. Each
// tool answers a text that is itself JSON, or fails with a text that becomes a JSON-RPC error.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "bridge/hub/bridge_hub.h"
#include "common/result.h"
#include "session/application_handle.h"

namespace vo {

inline constexpr std::string_view kMcpStartedMessage =
    "Recording overlay is visible. Speak, then stop with Ctrl+Win+Space or release PTT.";

using ToolDone = std::function<void(Result<nlohmann::json>)>;
using ToolTextDone = std::function<void(Result<std::string>)>;

// `params` is the request's params, null when absent. `done` is called exactly once: before
// this returns for the tools that answer at once, later and on another thread for
// `dictation_start` (the main thread's answer) and `vocab_add` (the settings write runs on a
// worker thread, not on the server's).
void mcp_call_tool(const ApplicationHandle& app, const BridgeHub& hub, const nlohmann::json& params,
                   ToolDone done);

Result<std::string> mcp_dictation_status(const ApplicationHandle& app, const BridgeHub& hub);
// Posts the hands-free start to the main thread and answers once the job has answered or was
// dropped; never waits itself.
void mcp_dictation_start(const ApplicationHandle& app, ToolTextDone done);
Result<std::string> mcp_dictation_last(const ApplicationHandle& app);
// Writes the settings file: blocks.
Result<std::string> mcp_vocab_add(const ApplicationHandle& app, const nlohmann::json& arguments);

// The strings of the list, trimmed of white space, the empty ones left out; duplicates stay.
std::vector<std::string> collect_misspellings(const nlohmann::json& list);

}  // namespace vo
