/*
 * Takes a request from its head to a handler's outcome. check_bridge_head judges the caller, path,
 * method and token against the kRoutes table and yields a verdict; route_judged_request relies on
 * that verdict, applies the body limit, decodes the body or query and calls the handler. For /mcp,
 * a PendingReply shared with the callback turns an answer given at once into a plain reply and a
 * later one into a DeferredReply.
 */
#include "bridge/routes/bridge_router.h"

#include <mutex>
#include <utility>

#include "bridge/mcp/mcp_endpoint.h"
#include "bridge/routes/bridge_auth.h"
#include "bridge/routes/bridge_bodies.h"
#include "bridge/routes/bridge_routes.h"
#include "common/unicode.h"

namespace vo {

namespace {

enum class Route { Health, Status, Config, Context, Insert, VocabSuggest, Events, Mcp };

// How a route checks the token: not at all (it answers anyone), in the head (401 before the
// body), or with the query's token too (/events, which has no body).
enum class TokenCheck { None, Header, HeaderOrQuery };

struct RouteEntry {
  std::string_view path;
  std::string_view method;
  Route route;
  TokenCheck token;
  std::uint64_t body_limit;
};

// Each path has one row, and find_route stops at the first match. A second method for the same
// path would therefore get 405 unless the lookup also compares methods.
constexpr RouteEntry kRoutes[] = {
    {"/health", "GET", Route::Health, TokenCheck::None, kNoBodyLimit},
    {"/status", "GET", Route::Status, TokenCheck::None, kNoBodyLimit},
    {"/config", "GET", Route::Config, TokenCheck::None, kNoBodyLimit},
    {"/context", "POST", Route::Context, TokenCheck::Header, kTermsBodyLimit},
    {"/insert", "POST", Route::Insert, TokenCheck::Header, kInsertBodyLimit},
    {"/vocab/suggest", "POST", Route::VocabSuggest, TokenCheck::Header, kTermsBodyLimit},
    {"/events", "GET", Route::Events, TokenCheck::HeaderOrQuery, kNoBodyLimit},
    {"/mcp", "POST", Route::Mcp, TokenCheck::Header, kMcpBodyLimit},
};

struct Target {
  std::string_view path;
  std::string_view query;
};

// Splits at the first question mark only: "/events?token=a?b" gives the path "/events" and the
// query "token=a?b". Both views point into the request's target.
Target split_target(std::string_view target) {
  const std::size_t question = target.find('?');
  return {target.substr(0, question),
          question == std::string_view::npos ? std::string_view() : target.substr(question + 1)};
}

// Paths match exactly, so "/health/" is unknown. The result points into the constant table, or is
// null.
const RouteEntry* find_route(std::string_view path) {
  for (const RouteEntry& candidate : kRoutes) {
    if (candidate.path == path) return &candidate;
  }
  return nullptr;
}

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
  // "localhost:80" splits into "localhost" and "80". A bracketed IPv6 address such as "[::1]:80"
  // splits inside its brackets, leaves no valid port and is refused.
  const std::size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (colon != std::string_view::npos && !is_port(host.substr(colon + 1))) return false;
  return name == "127.0.0.1" || equals_ignore_ascii_case(name, "localhost");
}

// A request from a web page (any Origin header) or addressed to another host name is refused:
// the routes are for local programs only, and /status holds dictated text.
bool is_refused_caller(const BridgeRequestHeaders& headers) {
  if (headers.has_origin) return true;
  // A missing Host header is refused as well as a repeated one, so there is never a choice between
  // two names.
  return headers.hosts.size() != 1 || !is_loopback_host(headers.hosts.front());
}

// The reply of an MCP request that may come before or after the router returns.
class PendingReply {
 public:
  // If nobody waits yet the reply is parked in ready_. Otherwise the waiter is moved out under the
  // lock and called after its release, so the callback never runs with the mutex held.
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

  // Covers a reply that arrived after take_ready found nothing: the waiter is then called here, on
  // the caller's thread, instead of being stored.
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
  // Guards both fields below. Whichever of resolve and on_ready comes first leaves its half here,
  // and the other completes the handover.
  std::mutex lock_;
  std::optional<BridgeReply> ready_;
  ReplyCallback waiter_;
};

RouteOutcome route_mcp(const BridgeRouterState& state, const BridgeRequest& request) {
  Decoded<json::Value> body = decode_json_body(request.headers.content_type, request.body);
  if (!body) return std::move(body.error());
  // Shared, because the callback may still need it on another thread after this function has
  // returned.
  auto pending = std::make_shared<PendingReply>();
  handle_mcp(state, request.headers, *body,
             [pending](BridgeReply reply) { pending->resolve(std::move(reply)); });
  if (std::optional<BridgeReply> ready = pending->take_ready()) return std::move(*ready);
  return DeferredReply([pending](ReplyCallback waiter) { pending->on_ready(std::move(waiter)); });
}

// A body that does not decode is answered with the decoder's reply, and the handler never runs.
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

// The order decides which refusal a request gets: 403 for the caller, 404 for the path, 405 for
// the method, 400 for an unreadable /events query, then 401 for the token. The first three leave
// body_limit at 0.
HeadVerdict check_bridge_head(const BridgeRouterState& state, const BridgeRequest& head) {
  HeadVerdict verdict;
  if (is_refused_caller(head.headers)) {
    verdict.refusal = empty_reply(403);
    return verdict;
  }
  const Target target = split_target(head.target);
  const RouteEntry* entry = find_route(target.path);
  if (!entry) {
    verdict.refusal = empty_reply(404);
    return verdict;
  }
  if (entry->method != head.method) {
    verdict.refusal = empty_reply(405);
    return verdict;
  }
  verdict.body_limit = entry->body_limit;
  std::optional<std::string> query_token;
  if (entry->token == TokenCheck::HeaderOrQuery) {
    // A query that cannot be read is refused as such, whether or not the token is right.
    Decoded<EventsQuery> decoded = decode_events_query(target.query);
    if (!decoded) {
      verdict.refusal = std::move(decoded.error());
      return verdict;
    }
    query_token = std::move(decoded->token);
  }
  // Only a view of query_token, which must therefore stay alive until the check below is done.
  std::optional<std::string_view> presented;
  if (query_token) presented = *query_token;
  // Runs for the open routes too, where a wrong token leaves authorised false without refusing the
  // request.
  verdict.authorised = check_bridge_token(state.token, head.headers.authorization, presented);
  // A token route answers a request without the token at once: nobody else's body is read or
  // parsed, however large it says it is.
  if (entry->token != TokenCheck::None && !verdict.authorised) verdict.refusal = empty_reply(401);
  return verdict;
}

RouteOutcome route_bridge_request(const BridgeRouterState& state, const BridgeRequest& request) {
  return route_judged_request(state, request, check_bridge_head(state, request));
}

// The verdict must come from this same request: an unknown path is caught only by its refusal, and
// the table lookup below is dereferenced without a null test.
RouteOutcome route_judged_request(const BridgeRouterState& state, const BridgeRequest& request,
                                  const HeadVerdict& verdict) {
  if (verdict.refusal) return *verdict.refusal;
  // A body of exactly the limit is accepted; one byte more gets 413.
  if (request.body.size() > verdict.body_limit) return empty_reply(413);
  const Target target = split_target(request.target);
  switch (find_route(target.path)->route) {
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
      // The verdict does not carry the query, so it is decoded again here for handle_events, which
      // runs its own token check and stamps the last-seen time.
      Decoded<EventsQuery> decoded = decode_events_query(target.query);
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
