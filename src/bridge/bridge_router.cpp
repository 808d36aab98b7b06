#include "bridge/bridge_router.h"

#include <mutex>
#include <utility>

#include "bridge/bridge_bodies.h"
#include "bridge/bridge_routes.h"
#include "bridge/mcp_endpoint.h"
#include "common/unicode.h"

namespace vo {

namespace {

enum class Route { Health, Status, Config, Context, Insert, VocabSuggest, Events, Mcp };

struct RouteEntry {
  std::string_view path;
  std::string_view method;
  Route route;
};

constexpr RouteEntry kRoutes[] = {
    {"/health", "GET", Route::Health},  {"/status", "GET", Route::Status},
    {"/config", "GET", Route::Config},  {"/context", "POST", Route::Context},
    {"/insert", "POST", Route::Insert}, {"/vocab/suggest", "POST", Route::VocabSuggest},
    {"/events", "GET", Route::Events},  {"/mcp", "POST", Route::Mcp},
};

bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// 127.0.0.1 or localhost, with or without a port. Anything else is how a web page that had its
// own host name rebound to this machine would reach us.
bool is_loopback_host(std::string_view host) {
  const std::size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (colon != std::string_view::npos && !is_port(host.substr(colon + 1))) return false;
  return name == "127.0.0.1" || equals_ignore_ascii_case(name, "localhost");
}

// A request from a web page (any Origin header) or addressed to another host name is refused:
// the routes are for local programs only, and /status holds dictated text.
bool is_refused_caller(const BridgeRequestHeaders& headers) {
  if (headers.has_origin) return true;
  return headers.hosts.size() != 1 || !is_loopback_host(headers.hosts.front());
}

// The reply of an MCP request that may come before or after the router returns.
class PendingReply {
 public:
  void resolve(BridgeReply reply) {
    ReplyCallback waiter;
    {
      std::lock_guard guard(lock_);
      if (!waiter_) {
        ready_ = std::move(reply);
        return;
      }
      waiter = std::move(waiter_);
    }
    waiter(std::move(reply));
  }

  std::optional<BridgeReply> take_ready() {
    std::lock_guard guard(lock_);
    return std::exchange(ready_, std::nullopt);
  }

  void on_ready(ReplyCallback waiter) {
    std::optional<BridgeReply> ready;
    {
      std::lock_guard guard(lock_);
      if (!ready_) {
        waiter_ = std::move(waiter);
        return;
      }
      ready = std::exchange(ready_, std::nullopt);
    }
    waiter(std::move(*ready));
  }

 private:
  std::mutex lock_;
  std::optional<BridgeReply> ready_;
  ReplyCallback waiter_;
};

RouteOutcome route_mcp(const BridgeRouterState& state, const BridgeRequest& request) {
  Decoded<json::Value> body = decode_json_body(request.headers.content_type, request.body);
  if (!body) return std::move(body.error());
  auto pending = std::make_shared<PendingReply>();
  handle_mcp(state, request.headers, *body,
             [pending](BridgeReply reply) { pending->resolve(std::move(reply)); });
  if (std::optional<BridgeReply> ready = pending->take_ready()) return std::move(*ready);
  return DeferredReply([pending](ReplyCallback waiter) { pending->on_ready(std::move(waiter)); });
}

template <typename Payload, typename Handler>
RouteOutcome route_push(const BridgeRouterState& state, const BridgeRequest& request,
                        Decoded<Payload> (*decode)(std::optional<std::string_view>,
                                                   std::string_view),
                        Handler handler) {
  Decoded<Payload> payload = decode(request.headers.content_type, request.body);
  if (!payload) return std::move(payload.error());
  return handler(state, request.headers, *payload);
}

}  // namespace

BridgeRouterState bridge_router(std::shared_ptr<BridgeHub> hub, std::string token) {
  return BridgeRouterState{std::move(hub), std::move(token)};
}

BridgeReply empty_reply(unsigned status) {
  return BridgeReply{status, {}, {}};
}

BridgeReply json_reply(std::string body) {
  return BridgeReply{200, std::string(kJsonContentType), std::move(body)};
}

RouteOutcome route_bridge_request(const BridgeRouterState& state, const BridgeRequest& request) {
  if (is_refused_caller(request.headers)) return empty_reply(403);

  const std::size_t question = request.target.find('?');
  const std::string_view path = request.target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : request.target.substr(question + 1);

  const RouteEntry* entry = nullptr;
  for (const RouteEntry& candidate : kRoutes) {
    if (candidate.path == path) entry = &candidate;
  }
  if (!entry) return empty_reply(404);
  if (entry->method != request.method) return empty_reply(405);

  switch (entry->route) {
    case Route::Health:
      return handle_health(state);
    case Route::Status:
      return handle_status(state, request.headers);
    case Route::Config:
      return handle_config(state);
    case Route::Context:
      return route_push(state, request, decode_context_payload, handle_context);
    case Route::Insert:
      return route_push(state, request, decode_insert_payload, handle_insert);
    case Route::VocabSuggest:
      return route_push(state, request, decode_vocab_suggest_payload, handle_vocab_suggest);
    case Route::Events: {
      Decoded<EventsQuery> decoded = decode_events_query(query);
      if (!decoded) return std::move(decoded.error());
      std::variant<BridgeReply, EventStream> events =
          handle_events(state, request.headers, *decoded);
      if (auto* reply = std::get_if<BridgeReply>(&events)) return std::move(*reply);
      return std::move(std::get<EventStream>(events));
    }
    case Route::Mcp:
      return route_mcp(state, request);
  }
  return empty_reply(404);
}

}  // namespace vo
