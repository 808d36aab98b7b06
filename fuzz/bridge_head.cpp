// The router's verdict on a request head (method, target, Host, Authorization and Origin) for any
// bytes. A refusal is one of the head's statuses and the whole route gives the same one without
// reading a body; a route that needs the token lets nothing through without it; and every route
// it lets through has a body limit no larger than the largest.
//
// Input: a flags byte (bit 0: an Authorization header, bit 1: an Origin header, bit 2: the right
// token as the header), then the method, the target, the Host and the Authorization header, one
// per line.

#include <string>

#include "bridge/routes/bridge_auth.h"
#include "bridge/routes/bridge_router.h"
#include "fuzz_support.h"

namespace {

using vo::fuzz::check;

constexpr std::string_view kToken = "vo_00112233445566778899aabbccddeeff";

// The routes that take the token in the header only (/events takes it in the query too).
bool needs_header_token(std::string_view path) {
  return path == "/context" || path == "/insert" || path == "/vocab/suggest" || path == "/mcp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vo::fuzz::Input input(data, size);
  const std::uint8_t flags = input.byte();
  const std::string method(input.line());
  const std::string target(input.line());
  const std::string host(input.line());
  std::string authorization(input.line());
  if (flags & 4) authorization = "Bearer " + std::string(kToken);

  // Refusals and the verdict touch no hub: the routes that would are never reached here.
  const vo::BridgeRouterState state = vo::bridge_router(nullptr, std::string(kToken));
  vo::BridgeRequest head{method, target, {}, {}};
  head.headers.hosts.push_back(host);
  head.headers.has_origin = (flags & 2) != 0;
  if (flags & 5) head.headers.authorization = authorization;

  const vo::HeadVerdict verdict = vo::check_bridge_head(state, head);
  if (verdict.refusal) {
    const unsigned status = verdict.refusal->status;
    check(status == 400 || status == 401 || status == 403 || status == 404 || status == 405,
          "a head is refused with a status of its own");
    const vo::RouteOutcome whole = vo::route_bridge_request(state, head);
    const auto* reply = std::get_if<vo::BridgeReply>(&whole);
    check(reply != nullptr && reply->status == status && reply->body == verdict.refusal->body,
          "the whole route refuses as the head did");
    return 0;
  }
  check(verdict.body_limit > 0 && verdict.body_limit <= vo::kInsertBodyLimit,
        "a route let through takes a body up to a limit");
  const std::string_view path = std::string_view(target).substr(0, target.find('?'));
  if (needs_header_token(path)) {
    check(verdict.authorised && vo::check_bridge_token(kToken, head.headers.authorization),
          "a token route lets through only the token's holder");
  }
  check(!head.headers.has_origin, "a web page is never let through");
  return 0;
}
