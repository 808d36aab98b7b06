#pragma once
// The HTTP face of the bridge, apart from the sockets: a request as the server read it goes in,
// and out comes the reply, an event stream to serve, or a reply that comes later (an MCP tool
// that waits for the main thread). The router checks the Host and Origin headers, the method
// and path and, for the routes that need it, the bearer token, all from the head alone; then
// the body and query.
//
// Everything here runs on the server's I/O thread and never waits: a route that must wait hands
// back a DeferredReply instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/hub/bridge_hub.h"
#include "bridge/hub/broadcast.h"

namespace vo {

// What every route receives, fixed when a server starts.
struct BridgeRouterState {
  std::shared_ptr<BridgeHub> hub;
  std::string token;  // the bridge token at the server's start
};

BridgeRouterState bridge_router(std::shared_ptr<BridgeHub> hub, std::string token);

// The headers the routes look at, as the HTTP parser gave them (surrounding blanks removed).
struct BridgeRequestHeaders {
  std::vector<std::string_view> hosts;  // every Host header
  bool has_origin = false;
  std::optional<std::string_view> content_type;   // the first one
  std::optional<std::string_view> authorization;  // the first one
};

struct BridgeRequest {
  std::string_view method;  // "GET", "POST", ...
  std::string_view target;  // path and query, as sent
  BridgeRequestHeaders headers;
  std::string_view body;
};

struct BridgeReply {
  unsigned status = 200;
  std::string content_type;  // empty: no body
  std::string body;
};

// The /events route accepted the listener: serve its stream from this receiver.
struct EventStream {
  BroadcastReceiver receiver;
};

// Called once with the reply, on any thread.
using ReplyCallback = std::function<void(BridgeReply)>;
// Starts waiting for a reply that comes later; the callback is called exactly once.
using DeferredReply = std::function<void(ReplyCallback)>;

using RouteOutcome = std::variant<BridgeReply, EventStream, DeferredReply>;

// What the router can tell from a request's head alone (`body` left empty), before any of the
// body is read: a caller, path or method it refuses, a token route asked without the token, and
// how much body the route takes.
struct HeadVerdict {
  // The reply that refuses the request now; its body is never read.
  std::optional<BridgeReply> refusal;
  // The most body the route takes; more is refused with 413.
  std::uint64_t body_limit = 0;
  // The request carries the bridge token.
  bool authorised = false;
};

HeadVerdict check_bridge_head(const BridgeRouterState& state, const BridgeRequest& head);

// The whole request: the head's verdict first, then the body and query, then the handler.
RouteOutcome route_bridge_request(const BridgeRouterState& state, const BridgeRequest& request);

// The same for a request whose head `check_bridge_head` already judged (`verdict`, which the
// server read the body by): the head is not checked again.
RouteOutcome route_judged_request(const BridgeRouterState& state, const BridgeRequest& request,
                                  const HeadVerdict& verdict);

// Body limits, each with room for the longest payload of its routes. A request that has no body
// still may carry a stray one of this size.
inline constexpr std::uint64_t kNoBodyLimit = 16 * 1024;
// /context and /vocab/suggest: the hub keeps at most 48 suggested terms, a request may offer a
// few hundred of ordinary length; /context adds two paths of at most 4,096 bytes.
inline constexpr std::uint64_t kTermsBodyLimit = 64 * 1024;
// /insert: the text of a take as long as the transcription service accepts (25 MB of audio, some
// half an hour of speech and 30 KB of text), with room for every character written as an escape.
inline constexpr std::uint64_t kInsertBodyLimit = 256 * 1024;
// /mcp: one JSON-RPC message; the largest is a vocabulary term with its mis-hearings.
inline constexpr std::uint64_t kMcpBodyLimit = 64 * 1024;

// Content types.
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kPlainTextContentType = "text/plain; charset=utf-8";
inline constexpr std::string_view kEventStreamContentType = "text/event-stream";

// Replies without a body.
BridgeReply empty_reply(unsigned status);
BridgeReply json_reply(std::string body);

}  // namespace vo
