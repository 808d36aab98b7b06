#pragma once
// The HTTP face of the bridge, apart from the sockets: a request as the server read it goes in,
// and out comes the reply, an event stream to serve, or a reply that comes later (an MCP tool
// that waits for the main thread). The router checks the Host and Origin headers, the method
// and path, the body and query, and the bearer token, in that order.
//
// Everything here runs on the server's I/O thread and never waits: a route that must wait hands
// back a DeferredReply instead.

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

RouteOutcome route_bridge_request(const BridgeRouterState& state, const BridgeRequest& request);

// Content types.
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kPlainTextContentType = "text/plain; charset=utf-8";
inline constexpr std::string_view kEventStreamContentType = "text/event-stream";

// Replies without a body.
BridgeReply empty_reply(unsigned status);
BridgeReply json_reply(std::string body);

}  // namespace vo
