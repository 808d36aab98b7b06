// The MCP endpoint's replies, byte for byte, from the handler alone: each method with each form
// of id and params, the fixed results, and the error forms.

#include "bridge/mcp/mcp_endpoint.h"

#include <gtest/gtest.h>

#include "bridge/bridge_fixture.h"
#include "common/json/reader.h"

namespace vo {
namespace {

using test::BridgeFixture;

// Passes JSON request bodies straight to handle_mcp() and compares status, content type and body
// with fixed texts. call() builds the headers, parses the body, and runs main-thread jobs until
// the callback has delivered a reply. The fixture's parts are shared with the handler: the hub
// records when a request passed the token check, the session holds the dictation phase, and
// hands_free stands in for the recorder and answers as told. Tests therefore check those parts
// after a call as well as the reply.
constexpr char kToken[] = "vo_aabbccddeeff00112233445566778899";

// The result does not depend on the request: a client that asks for "2099-01-01" still gets this
// protocolVersion.
constexpr char kInitializeResult[] =
    R"({"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2024-11-05","serverInfo":{"name":"velmora-ondrel","version":"0.1.0"}})";

// The adjacent literals join into one string with nothing in between, so the commas at the ends of
// the pieces are part of the JSON. Object keys are sorted, but the tools form an array, and their
// order here is part of the expected reply.
constexpr char kToolList[] =
    R"({"tools":[)"
    R"({"description":"Current Velmora Ondrel dictation phase and bridge connection state.","inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},"name":"dictation_status"},)"
    R"({"description":"Start hands-free dictation. Shows the recording overlay — cannot run silently.","inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},"name":"dictation_start"},)"
    R"({"description":"Return the most recent successful dictation transcript text.","inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},"name":"dictation_last"},)"
    R"({"description":"Add a vocabulary term and optional mis-hearings for STT correction.","inputSchema":{"additionalProperties":false,"properties":{"misspellings":{"description":"Words to replace with term","items":{"type":"string"},"type":"array"},"term":{"description":"Correct spelling","type":"string"}},"required":["term"],"type":"object"},"name":"vocab_add"})"
    R"(]})";

struct McpFixture : BridgeFixture {
  // The BridgeFixture base is constructed first, so hub already exists when the router state is
  // built from it.
  BridgeRouterState state = bridge_router(hub, kToken);

  // The reply to `body`, once it has come (running main-thread jobs meanwhile).
  BridgeReply call(std::string_view body,
                   std::optional<std::string> authorization = std::string("Bearer ") + kToken) {
    BridgeRequestHeaders headers;
    // With nullopt the header stays unset, which lets a test tell a missing token from a wrong
    // one.
    if (authorization) headers.authorization = *authorization;
    auto parsed = json::parse(body);
    EXPECT_TRUE(parsed) << body;
    // The callback shares ownership of the slot and its lock, so a reply that comes after call()
    // has returned still writes into live memory.
    auto reply = std::make_shared<std::optional<BridgeReply>>();
    auto lock = std::make_shared<std::mutex>();
    // The lock lets the callback run on a different thread from the one that polls the slot.
    handle_mcp(state, headers, *parsed, [reply, lock](BridgeReply given) {
      std::lock_guard guard(*lock);
      *reply = std::move(given);
    });
    EXPECT_TRUE(session.main_thread->run_until([&] {
      std::lock_guard guard(*lock);
      return reply->has_value();
    }));
    std::lock_guard guard(*lock);
    // Status 0 and "<no reply>" match no expected reply, so a request that was never answered
    // fails the caller's comparisons too.
    return reply->value_or(BridgeReply{0, "", "<no reply>"});
  }
};

// A given id is echoed with its JSON type kept. With a missing or null id, a success shrinks to
// "{}", but an error is still reported in full with "id":null. Errors of the protocol and of tools
// travel with HTTP status 200.
TEST(McpEndpoint, ReplyTable) {
  struct Row {
    const char* name;
    const char* request;
    std::string reply;
  };
  // The tool's result is itself JSON carried as a string inside the reply, which is why its quotes
  // are escaped.
  const std::string empty_last =
      R"({"content":[{"text":"{\"empty\":true,\"text\":\"\"}","type":"text"}],"isError":false})";
  // A method that is not a string, or a body that is not an object, is read as an empty method
  // name, hence "Unknown method: " with nothing after it. The status row reports
  // extensionConnected as true because the request itself stamped the hub before the tool ran. In
  // the last row a term of one space counts as missing.
  const Row rows[] = {
      {"ping", R"({"jsonrpc":"2.0","id":7,"method":"ping"})",
       R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {"text id", R"({"id":"abc","method":"ping"})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
      {"fractional id", R"({"id":1.5,"method":"ping"})",
       R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
      {"object id, keys sorted", R"({"id":{"z":1,"a":[true]},"method":"ping"})",
       R"({"id":{"a":[true],"z":1},"jsonrpc":"2.0","result":{}})"},
      {"ping without id", R"({"method":"ping"})", "{}"},
      {"ping with a null id", R"({"id":null,"method":"ping"})", "{}"},
      {"another jsonrpc", R"({"jsonrpc":"1.0","id":2,"method":"ping"})",
       R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      {"initialize", R"({"id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       std::string(R"({"id":1,"jsonrpc":"2.0","result":)") + kInitializeResult + "}"},
      {"initialize without id", R"({"method":"initialize"})", "{}"},
      {"tools/list", R"({"id":2,"method":"tools/list"})",
       std::string(R"({"id":2,"jsonrpc":"2.0","result":)") + kToolList + "}"},
      {"initialized notification", R"({"method":"notifications/initialized"})", "{}"},
      {"a notification with an id", R"({"id":3,"method":"notifications/cancelled"})",
       R"({"id":3,"jsonrpc":"2.0","result":{}})"},
      {"initialized", R"({"id":4,"method":"initialized"})",
       R"({"id":4,"jsonrpc":"2.0","result":{}})"},
      {"method names are case-sensitive", R"({"id":5,"method":"Ping"})",
       R"({"error":{"code":-32000,"message":"Unknown method: Ping"},"id":5,"jsonrpc":"2.0"})"},
      {"unknown without id", R"({"method":"resources/list"})",
       R"({"error":{"code":-32000,"message":"Unknown method: resources/list"},"id":null,"jsonrpc":"2.0"})"},
      {"method not a string", R"({"id":6,"method":5})",
       R"({"error":{"code":-32000,"message":"Unknown method: "},"id":6,"jsonrpc":"2.0"})"},
      {"a batch", R"([{"id":1,"method":"ping"}])",
       R"({"error":{"code":-32000,"message":"Unknown method: "},"id":null,"jsonrpc":"2.0"})"},
      {"a bare number", "42",
       R"({"error":{"code":-32000,"message":"Unknown method: "},"id":null,"jsonrpc":"2.0"})"},
      {"call without params", R"({"id":8,"method":"tools/call"})",
       R"({"error":{"code":-32000,"message":"Missing tool name"},"id":8,"jsonrpc":"2.0"})"},
      {"call with a numeric name", R"({"id":8,"method":"tools/call","params":{"name":5}})",
       R"({"error":{"code":-32000,"message":"Missing tool name"},"id":8,"jsonrpc":"2.0"})"},
      {"call with params not an object", R"({"id":8,"method":"tools/call","params":["x"]})",
       R"({"error":{"code":-32000,"message":"Missing tool name"},"id":8,"jsonrpc":"2.0"})"},
      {"tool names are case-sensitive",
       R"({"id":9,"method":"tools/call","params":{"name":"Dictation_Status"}})",
       R"({"error":{"code":-32000,"message":"Unknown tool: Dictation_Status"},"id":9,"jsonrpc":"2.0"})"},
      {"last transcript", R"({"id":10,"method":"tools/call","params":{"name":"dictation_last"}})",
       R"({"id":10,"jsonrpc":"2.0","result":)" + empty_last + "}"},
      {"a tool without id", R"({"method":"tools/call","params":{"name":"dictation_last"}})", "{}"},
      {"status", R"({"id":11,"method":"tools/call","params":{"name":"dictation_status"}})",
       R"({"id":11,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"bridgeEnabled\": false,\n  \"extensionConnected\": true,\n  \"focus\": null,\n  \"model\": \"gpt-4o-mini-transcribe\",\n  \"phase\": \"idle\",\n  \"usageProfile\": \"balanced\"\n}","type":"text"}],"isError":false}})"},
      {"a failing tool without id",
       R"({"method":"tools/call","params":{"name":"vocab_add","arguments":{"term":" "}}})",
       R"({"error":{"code":-32000,"message":"term is required"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fixture per row, so no stamp or phase set by one request shows up in the next reply.
    McpFixture f;
    const BridgeReply reply = f.call(row.request);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.content_type, "application/json");
    EXPECT_EQ(reply.body, row.reply);
  }
}

TEST(McpEndpoint, TheTokenComesFirstAndEveryPassStamps) {
  McpFixture f;
  // A refused request gets 401 with an empty body and must leave last_seen unset; otherwise a
  // caller without the token could make the extension look connected.
  const BridgeReply refused = f.call(R"({"id":1,"method":"ping"})", std::nullopt);
  EXPECT_EQ(refused.status, 401u);
  EXPECT_EQ(refused.body, "");
  EXPECT_FALSE(f.hub->last_seen());
  EXPECT_EQ(f.call(R"({"id":1,"method":"ping"})", "Bearer nope").status, 401u);
  EXPECT_FALSE(f.hub->last_seen());

  // The stamp depends on the token alone: this method is unknown and gets an error reply, yet the
  // hub now counts the extension as connected.
  EXPECT_EQ(f.call(R"({"method":"nonsense"})").status, 200u);
  EXPECT_TRUE(f.hub->last_seen());
  EXPECT_TRUE(f.hub->extension_connected());
}

TEST(McpEndpoint, HandsFreeStartWithAndWithoutId) {
  McpFixture f;
  // Without an id the reply is just "{}", but the tool still runs: one call is counted and the
  // phase moves to Recording.
  EXPECT_EQ(f.call(R"({"method":"tools/call","params":{"name":"dictation_start"}})").body, "{}");
  EXPECT_EQ(f.hands_free->calls(), 1);
  EXPECT_EQ(f.session.state->phase.get(), Phase::Recording);

  // Set back by hand because the first start left the phase at Recording.
  f.session.state->phase.set(Phase::Idle);
  // The recorder's own failure text becomes the error message, and it is reported even though the
  // request has no id.
  f.hands_free->answer_with(fail("Microphone is muted"));
  EXPECT_EQ(
      f.call(R"({"method":"tools/call","params":{"name":"dictation_start"}})").body,
      R"({"error":{"code":-32000,"message":"Microphone is muted"},"id":null,"jsonrpc":"2.0"})");

  // The recorder succeeds again, so the request with id "s" gets the full result, whose text is
  // once more JSON inside a string.
  f.hands_free->answer_with(ok());
  EXPECT_EQ(
      f.call(R"({"id":"s","method":"tools/call","params":{"name":"dictation_start"}})").body,
      R"({"id":"s","jsonrpc":"2.0","result":{"content":[{"text":"{\"message\":\"Recording overlay is visible. Speak, then stop with Ctrl+Win+Space or release PTT.\",\"phase\":\"recording\",\"started\":true}","type":"text"}],"isError":false}})");
}

}  // namespace
}  // namespace vo
