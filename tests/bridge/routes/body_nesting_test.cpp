// Request bodies at the strict reader's nesting limit: every walk over a body (the MCP request's
// conversion, the echo of its id, the record readers) is bounded by it, so a body one level
// deeper is refused before any of them runs.

#include <gtest/gtest.h>

#include <variant>

#include "bridge/routes/bridge_router.h"
#include "session/session_fixture.h"

namespace vo {
namespace {

constexpr char kToken[] = "vo_0123456789abcdef0123456789abcdef";

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

class BodyNesting : public testing::Test {
 protected:
  void SetUp() override { hub->attach_app(std::make_shared<ApplicationHandle>(session.app)); }
  void TearDown() override { hub->attach_app(nullptr); }

  BridgeReply post(std::string_view path, std::string_view body) {
    BridgeRequest request{"POST", path, {}, body};
    request.headers.hosts = {"127.0.0.1:47831"};
    request.headers.content_type = "application/json";
    const std::string bearer = std::string("Bearer ") + kToken;
    request.headers.authorization = bearer;
    RouteOutcome outcome = route_bridge_request(state, request);
    if (auto* deferred = std::get_if<DeferredReply>(&outcome)) {
      std::optional<BridgeReply> reply;
      (*deferred)([&](BridgeReply given) { reply = std::move(given); });
      session.main_thread->run_until([&] { return reply.has_value(); });
      return reply.value_or(BridgeReply{0, "", "<no reply>"});
    }
    EXPECT_TRUE(std::holds_alternative<BridgeReply>(outcome));
    return std::get<BridgeReply>(outcome);
  }

  test::SessionFixture session;
  std::shared_ptr<BridgeHub> hub = session.state->bridge_hub;
  BridgeRouterState state = bridge_router(hub, kToken);
};

TEST_F(BodyNesting, AnMcpIdAtTheLimitIsEchoedAndOneDeeperIsRefused) {
  // The object around the id is the first level.
  const BridgeReply at_limit = post("/mcp", R"({"method":"ping","id":)" + nested(127) + "}");
  EXPECT_EQ(at_limit.status, 200u);
  EXPECT_EQ(at_limit.body, R"({"id":)" + nested(127) + R"(,"jsonrpc":"2.0","result":{}})");

  const BridgeReply deeper = post("/mcp", R"({"method":"ping","id":)" + nested(128) + "}");
  EXPECT_EQ(deeper.status, 400u);
  EXPECT_EQ(deeper.body,
            "Failed to parse the request body as JSON: recursion limit exceeded at line 1 "
            "column 150");
}

TEST_F(BodyNesting, ARecordBodyOneDeeperThanTheLimitIsRefusedAsMalformed) {
  const BridgeReply at_limit =
      post("/context", R"({"focus":"editor","suggestedTerms":)" + nested(127) + "}");
  EXPECT_EQ(at_limit.status, 422u) << at_limit.body;  // read, and refused for its shape

  const BridgeReply deeper =
      post("/context", R"({"focus":"editor","suggestedTerms":)" + nested(128) + "}");
  EXPECT_EQ(deeper.status, 400u);
  EXPECT_TRUE(
      deeper.body.starts_with("Failed to parse the request body as JSON: recursion "
                              "limit exceeded"))
      << deeper.body;
}

}  // namespace
}  // namespace vo
