// The bridge's routes over a real loopback socket: methods, paths, status codes, content types
// and bodies; the Host and Origin refusals; the token check and what it stamps.

#include <gtest/gtest.h>

#include <regex>

#include "bridge/bridge_fixture.h"
#include "bridge/routes/bridge_auth.h"
#include "bridge/routes/bridge_router.h"
#include "bridge/routes/bridge_routes.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::BridgeFixture;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends requests through a running server, or straight into the router where a test needs no
// socket, and compares status, headers and whole bodies. The refusal order matters throughout:
// Host and Origin come before the token, the token before the content type, and that before the
// body's syntax and then its shape. Several tests also read the hub's last-seen stamp, since a
// request may be answered and still not count as a sign of the extension. Tables sharing one
// server depend on their row order or on the clock being moved between requests.
constexpr char kToken[] = "vo_0123456789abcdef0123456789abcdef";
// The usual header pair of a push. Rows leave out or replace one of the two to reach a single
// refusal.
const std::pair<std::string, std::string> kJson{"Content-Type", "application/json"};
const std::pair<std::string, std::string> kBearer{"Authorization", std::string("Bearer ") + kToken};

// Ids are random: the table writes them as <id>.
std::string without_ids(const std::string& body) {
  // Matches version 4 UUIDs in lower case: the third group starts with 4 and the fourth with 8, 9,
  // a or b. An id of another form would stay in the body and fail the comparison. The pattern is
  // static so that it is compiled once.
  static const std::regex uuid(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_replace(body, uuid, "<id>");
}

TEST(BridgeRoutes, RequestTable) {
  // One request and the whole visible reply to it. The body is compared in full, so the wording of
  // the error messages is part of what clients can rely on.
  struct Row {
    const char* name;
    const char* method;
    const char* target;
    Headers headers;
    const char* body;
    int status;
    const char* content_type;  // "" when the reply has none
    const char* reply;
  };
  const std::string json = "application/json";
  const std::string text = "text/plain; charset=utf-8";
  // Row order matters, as the rows share one server: the status row expects no focus and no
  // connected extension, so it has to come before the first accepted /context. Columns in the
  // messages count from 1. In `{"text":"a"} x` the brace closes at 12, the space is 13 and the
  // stray x is 14; the cut-off `{"focus":` has 9 characters, so its end is reported at column 10.
  const Row rows[] = {
      {"health",
       "GET",
       "/health",
       {},
       "",
       200,
       "application/json",
       R"({"ok":true,"version":"0.1.0","phase":"idle"})"},
      {"status",
       "GET",
       "/status",
       {},
       "",
       200,
       "application/json",
       R"({"phase":"idle","usageProfile":"balanced","model":"gpt-4o-mini-transcribe","extensionConnected":false,"focus":null,"lastTranscriptPreview":null})"},
      {"unknown path", "GET", "/nope", {}, "", 404, "", ""},
      {"trailing slash", "GET", "/health/", {}, "", 404, "", ""},
      {"path is case-sensitive", "GET", "/Health", {}, "", 404, "", ""},
      {"post to a read route", "POST", "/health", {kJson}, "{}", 405, "", ""},
      {"head", "HEAD", "/status", {}, "", 405, "", ""},
      {"get a push route", "GET", "/context", {kBearer}, "", 405, "", ""},
      {"get mcp", "GET", "/mcp", {kBearer}, "", 405, "", ""},
      {"context", "POST", "/context", {kJson, kBearer}, R"({"focus":"editor"})", 204, "", ""},
      {"context as an array",
       "POST",
       "/context",
       {kJson, kBearer},
       R"(["Composer",null,"a.ts"])",
       204,
       "",
       ""},
      {"json suffix with a charset",
       "POST",
       "/context",
       {{"Content-Type", "application/vnd.ext+json; charset=utf-8"}, kBearer},
       R"({"focus":"editor"})",
       204,
       "",
       ""},
      {"no token", "POST", "/context", {kJson}, R"({"focus":"editor"})", 401, "", ""},
      {"no content type",
       "POST",
       "/context",
       {kBearer},
       R"({"focus":"editor"})",
       415,
       "text/plain; charset=utf-8",
       "Expected request with `Content-Type: application/json`"},
      // The token is looked at in the head, before anything of the body.
      {"not json, no token",
       "POST",
       "/context",
       {{"Content-Type", "text/plain"}},
       R"({"focus":"editor"})",
       401,
       "",
       ""},
      {"json with a suffix elsewhere",
       "POST",
       "/context",
       {{"Content-Type", "application/json+x"}, kBearer},
       R"({"focus":"editor"})",
       415,
       "text/plain; charset=utf-8",
       "Expected request with `Content-Type: application/json`"},
      {"malformed json, wrong token",
       "POST",
       "/context",
       {kJson, {"Authorization", "Bearer nope"}},
       R"({"focus":)",
       401,
       "",
       ""},
      {"malformed json, the token",
       "POST",
       "/context",
       {kJson, kBearer},
       R"({"focus":)",
       400,
       "text/plain; charset=utf-8",
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 10"},
      {"trailing data",
       "POST",
       "/insert",
       {kJson, kBearer},
       R"({"text":"a"} x)",
       400,
       "text/plain; charset=utf-8",
       "Failed to parse the request body as JSON: trailing characters at line 1 column 14"},
      {"missing focus",
       "POST",
       "/context",
       {kJson, kBearer},
       R"({"languageId":"go"})",
       422,
       "text/plain; charset=utf-8",
       "Failed to deserialize the JSON body into the target type: missing field `focus` at line "
       "1 column 19"},
      {"focus twice",
       "POST",
       "/context",
       {kJson, kBearer},
       R"({"focus":"editor","focus":"other"})",
       422,
       "text/plain; charset=utf-8",
       "Failed to deserialize the JSON body into the target type: duplicate field `focus` at "
       "line 1 column 19"},
      {"a string body",
       "POST",
       "/context",
       {kJson, kBearer},
       R"("editor")",
       422,
       "text/plain; charset=utf-8",
       "Failed to deserialize the JSON body into the target type: invalid type: string "
       "\"editor\", expected struct BridgeContextPayload at line 1 column 1"},
      {"an empty array",
       "POST",
       "/context",
       {kJson, kBearer},
       "[]",
       422,
       "text/plain; charset=utf-8",
       "Failed to deserialize the JSON body into the target type: invalid length 0, expected "
       "struct BridgeContextPayload with 5 elements at line 1 column 2"},
      {"insert",
       "POST",
       "/insert",
       {kJson, kBearer},
       R"({"text":"hi","target":null})",
       200,
       "application/json",
       R"({"id":"<id>","text":"hi","target":"editor"})"},
      {"insert keeps its target",
       "POST",
       "/insert",
       {kJson, kBearer},
       R"({"text":"","target":"Terminal"})",
       200,
       "application/json",
       R"({"id":"<id>","text":"","target":"Terminal"})"},
      {"insert without text",
       "POST",
       "/insert",
       {kJson, kBearer},
       R"({"target":"editor"})",
       422,
       "text/plain; charset=utf-8",
       "Failed to deserialize the JSON body into the target type: missing field `text` at line 1 "
       "column 19"},
      {"insert with a number",
       "POST",
       "/insert",
       {kJson, kBearer},
       R"({"text":5})",
       422,
       "text/plain; charset=utf-8",
       "Failed to deserialize the JSON body into the target type: invalid type: integer `5`, "
       "expected a string at line 1 column 9"},
      {"suggest nothing", "POST", "/vocab/suggest", {kJson, kBearer}, "{}", 204, "", ""},
      {"suggest null",
       "POST",
       "/vocab/suggest",
       {kJson, kBearer},
       R"({"terms":null})",
       204,
       "",
       ""},
      {"suggest a string",
       "POST",
       "/vocab/suggest",
       {kJson, kBearer},
       R"({"terms":"Go"})",
       422,
       "text/plain; charset=utf-8",
       "Failed to deserialize the JSON body into the target type: invalid type: string \"Go\", "
       "expected a sequence at line 1 column 10"},
      {"events without a token", "GET", "/events", {}, "", 401, "", ""},
      {"events with the token twice",
       "GET",
       "/events?token=a&token=b",
       {kBearer},
       "",
       400,
       "text/plain; charset=utf-8",
       "Failed to deserialize query string: duplicate field `token`"},
      {"mcp without a token", "POST", "/mcp", {kJson}, R"({"method":"ping","id":1})", 401, "", ""},
      {"mcp not json",
       "POST",
       "/mcp",
       {kJson, kBearer},
       "ping",
       400,
       "text/plain; charset=utf-8",
       "Failed to parse the request body as JSON: expected value at line 1 column 1"},
      {"mcp ping",
       "POST",
       "/mcp",
       {kJson, kBearer},
       R"({"method":"ping","id":7})",
       200,
       "application/json",
       R"({"id":7,"jsonrpc":"2.0","result":{}})"},
  };
  BridgeFixture f;
  f.start(kToken);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto reply = f.request(row.method, row.target, row.headers, row.body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, row.status);
    // `header` gives an empty string for a missing header, so rows with "" require that the reply
    // has no content type.
    EXPECT_EQ(reply->header("content-type"), row.content_type);
    // Only the generated ids are replaced; the rest of the body has to match to the byte.
    EXPECT_EQ(without_ids(reply->body), row.reply);
    // No reply may grant a web page access to its content, whatever the route or status.
    EXPECT_EQ(reply->header("access-control-allow-origin"), "");
  }
}

TEST(BridgeRoutes, ConfigAndStatusReadTheSettingsAndTheLastTranscript) {
  BridgeFixture f;
  f.start(kToken);
  // Sets values that differ from the ones the request table shows for a new session, so a route
  // that answered with defaults would be caught.
  f.session.state->config.with([](AppConfig& config) {
    config.usageProfile = "programmer";
    config.model = "whisper-1";
    config.spokenSymbols = true;
    config.cursorIntegration.preferExtensionInsert = false;
    config.cursorIntegration.terminalTrailingNewline = true;
  });
  f.session.state->phase.set(Phase::Processing);
  // 121 characters, the last ones not ASCII: characters are counted, not bytes.
  f.session.state->last_transcript.set(std::string(118, 'a') + "éüß");

  // Sent without a token: the settings are readable without one.
  auto config = f.request("GET", "/config");
  ASSERT_TRUE(config);
  EXPECT_EQ(
      config->body,
      R"({"usageProfile":"programmer","model":"whisper-1","bridgeEnabled":true,"bridgePort":)" +
          std::to_string(f.port) +
          R"(,"preferExtensionInsert":false,"spokenSymbols":true,"chatPolishInProgrammer":false,"terminalTrailingNewline":true})");

  // The token is needed here for the preview text; without it the member would be blank.
  auto status = f.request("GET", "/status", {kBearer});
  ASSERT_TRUE(status);
  // The limit is 120 characters: 118 times "a", then "é" and "ü" fit, and "ß" is replaced by the
  // ellipsis. Counted in bytes the text is 124 long, and a cut at 120 would already lose the "ü".
  EXPECT_EQ(
      status->body,
      R"({"phase":"processing","usageProfile":"programmer","model":"whisper-1","extensionConnected":false,"focus":null,"lastTranscriptPreview":")" +
          std::string(118, 'a') + "éü…\"}");
}

// Any local program of any user can reach the port: the dictated words are shown only to a
// caller with the token in its header, and reading them does not make the extension seen.
TEST(BridgeRoutes, StatusShowsTheLastTranscriptOnlyWithTheToken) {
  struct Row {
    const char* name;
    Headers headers;
    std::string target;
    const char* preview;  // the member's JSON text
  };
  const std::string token = kToken;
  // The header works with or without the "Bearer " scheme. A token in the query does not count on
  // this route, although /events accepts it there.
  const Row rows[] = {
      {"no token", {}, "/status", R"("")"},
      {"bearer token", {kBearer}, "/status", R"("My bank PIN is one two three four.")"},
      {"the token alone",
       {{"Authorization", token}},
       "/status",
       R"("My bank PIN is one two three four.")"},
      {"wrong token", {{"Authorization", "Bearer vo_nope"}}, "/status", R"("")"},
      {"token in the query", {}, "/status?token=" + token, R"("")"},
  };
  BridgeFixture f;
  f.start(kToken);
  // Before the first transcript both callers see null. Once one is held, a caller without the
  // token sees an empty string, so it can tell that there is a transcript but not what it says.
  auto before = f.request("GET", "/status", {kBearer});
  ASSERT_TRUE(before);
  EXPECT_NE(before->body.find(R"("lastTranscriptPreview":null)"), std::string::npos)
      << "none yet, with or without the token";
  EXPECT_NE(f.request("GET", "/status")->body.find(R"("lastTranscriptPreview":null)"),
            std::string::npos);

  f.session.state->last_transcript.set("My bank PIN is one two three four.");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto status = f.request("GET", row.target, row.headers);
    ASSERT_TRUE(status);
    // A missing or wrong token is no error here: the request still gets 200 and the other members,
    // and just the preview is withheld.
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(
        status->body,
        std::string(
            R"({"phase":"idle","usageProfile":"balanced","model":"gpt-4o-mini-transcribe","extensionConnected":false,"focus":null,"lastTranscriptPreview":)") +
            row.preview + "}");
  }
  // Several of the requests above carried the right token, yet none left a stamp. Polling the
  // status must not make the extension look connected.
  EXPECT_FALSE(f.hub->last_seen());
}

// The limit applies to the kept text, and the ellipsis comes on top: 121 characters give 120 plus
// "…", while exactly 120 stay unchanged. "ééé" is 6 bytes but 3 characters, so a limit of 2 keeps
// "éé" whole.
TEST(TruncatePreview, CountsCharacters) {
  const std::string exactly(120, 'x');
  EXPECT_EQ(truncate_preview(exactly, 120), exactly);
  EXPECT_EQ(truncate_preview(exactly + "y", 120), exactly + "…");
  EXPECT_EQ(truncate_preview("ééé", 2), "éé…");
  EXPECT_EQ(truncate_preview("", 120), "");
}

TEST(BridgeRoutes, StoredPortZeroIsReportedAsZero) {
  // The router alone: a server on the default port is not something a test may take.
  test::SessionFixture session;
  session.state->config.with([](AppConfig& config) {
    config.bridge.enabled = true;
    // Zero is a stored value that the route has to report as it is, without putting another port
    // in its place.
    config.bridge.port = 0;
  });
  auto hub = session.state->bridge_hub;
  // The router reads the settings through the attached application, so this has to come before the
  // request.
  hub->attach_app(std::make_shared<ApplicationHandle>(session.app));
  const BridgeRouterState state = bridge_router(hub, kToken);
  BridgeRequest request{"GET", "/config", {}, {}};
  // The router checks the Host itself, also for a request built by hand; without an allowed one
  // the answer would be a refusal instead of the settings.
  request.headers.hosts = {"127.0.0.1:47831"};
  const RouteOutcome outcome = route_bridge_request(state, request);
  ASSERT_TRUE(std::holds_alternative<BridgeReply>(outcome));
  // The comma in the searched text closes the number, so just a plain 0 matches.
  EXPECT_NE(std::get<BridgeReply>(outcome).body.find(R"("bridgePort":0,)"), std::string::npos);
  // Detaches the application while the session is still alive, so the hub does not keep a handle
  // to it beyond the test.
  hub->attach_app(nullptr);
}

TEST(BridgeRoutes, OnlyLoopbackHostsAndNoWebPages) {
  struct Row {
    const char* name;
    const char* host;  // "" for none
    Headers extra;
    int status;
  };
  // `{port}` stands for the server's port, which is known only once the fixture has started. The
  // check is on the exact name: another loopback address or a name that merely begins with
  // "localhost" is refused. An Origin header is refused whatever it holds, even the bridge's own
  // address, because the extension has no need to send one while a browser page does.
  const Row rows[] = {
      {"127.0.0.1 with the port", "127.0.0.1:{port}", {}, 200},
      {"127.0.0.1 alone", "127.0.0.1", {}, 200},
      {"localhost with the port", "localhost:{port}", {}, 200},
      {"localhost in capitals", "LOCALHOST", {}, 200},
      {"a rebound host name", "attacker.example:{port}", {}, 403},
      {"another loopback address", "127.0.0.2:{port}", {}, 403},
      {"localhost as a suffix", "localhost.attacker.example", {}, 403},
      {"a port that is not a number", "127.0.0.1:http", {}, 403},
      {"no host", "", {}, 403},
      {"two hosts", "127.0.0.1", {{"Host", "attacker.example"}}, 403},
      {"an origin of its own port",
       "127.0.0.1:{port}",
       {{"Origin", "http://127.0.0.1:{port}"}},
       403},
      {"a page's origin", "127.0.0.1:{port}", {{"Origin", "https://attacker.example"}}, 403},
      {"a null origin", "127.0.0.1:{port}", {{"Origin", "null"}}, 403},
  };
  BridgeFixture f;
  f.start(kToken);
  // Replaces the first placeholder, if there is one; 6 is the length of "{port}". Text without it,
  // such as plain "localhost", comes back unchanged.
  auto with_port = [&](std::string text) {
    if (auto at = text.find("{port}"); at != std::string::npos) {
      text.replace(at, 6, std::to_string(f.port));
    }
    return text;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Checks an open read route and a push route, so the refusal has to sit in front of both and
    // not inside one of them.
    for (const char* target : {"/status", "/context"}) {
      SCOPED_TRACE(target);
      // Gives each request its own time. Accepted pushes from earlier rows leave a stamp in the
      // shared hub, and moving the clock by 1 ms keeps that old stamp from being taken for one
      // made by the request under test.
      f.session.clock->advance(1ms);
      auto connection = test::RawConnection::open(f.port);
      ASSERT_TRUE(connection);
      // Content type and token are right in every row, so a 403 can come only from the Host or the
      // Origin.
      Headers headers{kJson, kBearer, {"Connection", "close"}};
      // Extra headers go after the Host line that `request_bytes` writes. The row with two hosts
      // uses this to send an allowed name first and a foreign one second.
      for (const auto& [name, value] : row.extra) headers.emplace_back(name, with_port(value));
      const bool post = std::string_view(target) == "/context";
      ASSERT_TRUE(
          connection->send(test::request_bytes(post ? "POST" : "GET", target, with_port(row.host),
                                               headers, post ? R"({"focus":"composer"})" : "")));
      auto reply = connection->read_reply(test::within());
      ASSERT_TRUE(reply);
      if (row.status == 403) {
        // The refusal has an empty body, so the caller learns nothing beyond the status.
        EXPECT_EQ(reply->status, 403);
        EXPECT_EQ(reply->body, "");
        // A stamp equal to the current time could come from this request alone, since the clock
        // has moved since the previous one.
        EXPECT_NE(f.hub->last_seen(), f.session.clock->steady_now()) << "a refused request stamped";
      } else {
        // An accepted /context has nothing to return and answers 204.
        EXPECT_EQ(reply->status, post ? 204 : 200);
      }
    }
  }
}

TEST(CheckBridgeToken, Table) {
  struct Row {
    const char* name;
    std::optional<std::string> header;
    std::optional<std::string> query;
    bool passes;
  };
  const std::string token = kToken;
  // The header must be the token itself or "Bearer " with one space followed by it, compared
  // exactly: a second space, a tab or a trailing space fails. Header and query are alternatives,
  // so a wrong header does not spoil a right query. A header with a non-ASCII character is treated
  // as if it were absent, even when it contains the whole token.
  const Row rows[] = {
      {"bearer and the token", "Bearer " + token, std::nullopt, true},
      {"the token alone", token, std::nullopt, true},
      {"lower-case scheme", "bearer " + token, std::nullopt, false},
      {"two spaces", "Bearer  " + token, std::nullopt, false},
      {"a trailing space", "Bearer " + token + " ", std::nullopt, false},
      {"a tab inside", "Bearer\t" + token, std::nullopt, false},
      {"the scheme alone", "Bearer ", std::nullopt, false},
      {"a longer token", "Bearer " + token + "0", std::nullopt, false},
      {"a shorter token", "Bearer " + token.substr(0, token.size() - 1), std::nullopt, false},
      {"no header", std::nullopt, std::nullopt, false},
      {"a query token", std::nullopt, token, true},
      {"a wrong header and a right query", "Bearer nope", token, true},
      {"a non-ASCII header is ignored", "Bearer " + token + "é", token, true},
      {"a non-ASCII header alone", "Bearer é" + token, std::nullopt, false},
      {"a wrong query", std::nullopt, "nope", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The views point into the row's own strings, which outlive the call. An absent string stays
    // an absent optional, which is not the same as an empty header.
    std::optional<std::string_view> header, query;
    if (row.header) header = *row.header;
    if (row.query) query = *row.query;
    EXPECT_EQ(check_bridge_token(token, header, query), row.passes);
  }
  // An empty expected token matches nothing, although plain comparison would call the empty header
  // and query equal to it. The next line checks the same for a bare "Bearer " whose remainder is
  // empty.
  EXPECT_FALSE(check_bridge_token("", std::string_view(""), std::string_view("")));
  EXPECT_FALSE(check_bridge_token("", std::string_view("Bearer "), std::nullopt));
}

TEST(BridgeRoutes, TokenOverTheWireAndWhatItStamps) {
  struct Row {
    const char* name;
    const char* method;
    std::string target;
    Headers headers;
    int status;
  };
  const std::string token = kToken;
  const std::string context = R"({"focus":"editor"})";
  // The query token opens /events and no push route: the same token in the query of /context gives
  // 401. In the encoded row "%30" is the character 0, so "vo_" plus "%30" plus the rest decodes to
  // the full token.
  const Row rows[] = {
      {"query token on events", "GET", "/events?token=" + token, {}, 200},
      {"query token on events, url-encoded",
       "GET",
       "/events?x=1&token=" + token.substr(0, 3) + "%30123456789abcdef0123456789abcdef",
       {},
       200},
      {"wrong header, right query on events",
       "GET",
       "/events?token=" + token,
       {{"Authorization", "Bearer nope"}},
       200},
      {"non-ASCII header, right query on events",
       "GET",
       "/events?token=" + token,
       {{"Authorization", "Bearer \xc3\xa9"}},
       200},
      {"query token on context", "POST", "/context?token=" + token, {kJson}, 401},
      {"the token alone on context", "POST", "/context", {kJson, {"Authorization", token}}, 204},
      {"lower-case scheme on context",
       "POST",
       "/context",
       {kJson, {"Authorization", "bearer " + token}},
       401},
      {"non-ASCII header on context",
       "POST",
       "/context",
       {kJson, {"Authorization", "Bearer " + token + "\xc3\xa9"}},
       401},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a hub without a stamp, because the row's last check is whether its one
    // request left one.
    BridgeFixture f;
    f.start(kToken);
    ASSERT_FALSE(f.hub->last_seen()) << "nothing authenticated yet";
    auto connection = test::RawConnection::open(f.port);
    ASSERT_TRUE(connection);
    const bool post = std::string_view(row.method) == "POST";
    ASSERT_TRUE(connection->send(
        test::request_bytes(row.method, row.target, f.host(), row.headers, post ? context : "")));
    // Reads just the status line. An accepted /events reply stays open as a stream, so waiting for
    // a complete reply would run into the deadline.
    auto head = connection->read_until("\r\n", test::within());
    ASSERT_TRUE(head);
    // "HTTP/1.1 " takes nine characters, so the three digits of the status start at index 9.
    EXPECT_EQ(head->substr(9, 3), std::to_string(row.status));
    // Both /events and /context stamp the hub once the token has passed, unlike /status, where the
    // right token leaves no trace.
    EXPECT_EQ(f.hub->last_seen().has_value(), row.status != 401);
  }
}

TEST(BridgeRoutes, RefusedRequestsChangeNothingInTheHub) {
  BridgeFixture f;
  f.start(kToken);
  // The body would be a valid push with a focus and a term, so if a refused request were stored
  // after all, the hub checks below would see it.
  const std::string body = R"({"focus":"composer","suggestedTerms":["Kubernetes"]})";
  // The last argument leaves out the token; the two `post_json` calls further down send it.
  EXPECT_EQ(f.post_json("/context", body, false)->status, 401);
  EXPECT_EQ(f.request("POST", "/context", {kBearer}, body)->status, 415);
  EXPECT_EQ(f.post_json("/context", R"({"focus":)")->status, 400);
  // The requests refused with 415, 400 and 422 carried the right token. That the hub still has no
  // stamp afterwards shows that a right token alone is not enough: the body has to be accepted
  // first.
  EXPECT_EQ(f.post_json("/context", R"({"focus":1})")->status, 422);
  EXPECT_EQ(f.request("GET", "/events?token=a&token=b")->status, 400);
  EXPECT_FALSE(f.hub->last_seen());
  EXPECT_FALSE(f.hub->context());
  EXPECT_TRUE(f.hub->suggested_terms().empty());
}

TEST(BridgeRoutes, OversizedRequestsAreRefusedAndClosed) {
  BridgeFixture f;
  f.start(kToken);
  // The body is 2,097,152 spaces, which is not valid JSON either. The answer 413 instead of 400
  // shows that the size is checked before parsing.
  auto body = f.post_json("/context", std::string(2 * 1024 * 1024, ' '));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->status, 413);
  // The value alone is 65,536 bytes, and its name and the other headers come on top. Too large a
  // head has its own status, 431, also on a route that needs no token.
  auto header = f.request("GET", "/health", {{"X-Padding", std::string(64 * 1024, 'a')}});
  ASSERT_TRUE(header);
  EXPECT_EQ(header->status, 431);
  // Refusing and closing concerns the oversized request's connection; the server goes on answering
  // others.
  EXPECT_EQ(f.request("GET", "/health")->status, 200);
}

}  // namespace
}  // namespace vo
