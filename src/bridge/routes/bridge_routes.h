#pragma once
// The bridge's read-only routes (/health, /status, /config), the event stream's acceptance
// (/events) and the extension's push routes (/context, /vocab/suggest, /insert). Each token route
// runs the token check first and stamps the last-seen time right after it passed; a refused
// request gets 401 with no body and changes nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/routes/bridge_bodies.h"
#include "bridge/routes/bridge_router.h"
#include "session/application_handle.h"

namespace vo {

inline constexpr std::string_view kBridgeVersion = "0.1.0";
inline constexpr std::size_t kTranscriptPreviewChars = 120;

// The phase held by the application state: "idle", "recording" or "processing".
std::string_view phase_name(const ApplicationHandle& app);

// The text unchanged when it has at most `limit` characters, else its first `limit` characters
// and "…".
std::string truncate_preview(std::string_view text, std::size_t limit);

BridgeReply handle_health(const BridgeRouterState& state);
// "lastTranscriptPreview" holds the preview only for a request with the bridge token in its
// Authorization header; without it the member is empty (null still when there is none).
BridgeReply handle_status(const BridgeRouterState& state, const BridgeRequestHeaders& headers);
BridgeReply handle_config(const BridgeRouterState& state);
std::variant<BridgeReply, EventStream> handle_events(const BridgeRouterState& state,
                                                     const BridgeRequestHeaders& headers,
                                                     const EventsQuery& query);

BridgeReply handle_context(const BridgeRouterState& state, const BridgeRequestHeaders& headers,
                           const BridgeContextPayload& payload);
BridgeReply handle_vocab_suggest(const BridgeRouterState& state,
                                 const BridgeRequestHeaders& headers,
                                 const VocabSuggestPayload& payload);
BridgeReply handle_insert(const BridgeRouterState& state, const BridgeRequestHeaders& headers,
                          const InsertPayload& payload);

// The token check of the routes above and of /mcp; on pass the hub's last-seen time is stamped.
bool authenticate(const BridgeRouterState& state, const BridgeRequestHeaders& headers,
                  std::optional<std::string_view> query_token = std::nullopt);

}  // namespace vo
