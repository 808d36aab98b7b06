/*
 * Answers one JSON-RPC message: it checks the token, turns the parsed body into a free-form map,
 * picks out id, method and params, and dispatches on the method name. The handshake, ping, tool
 * list and notifications are answered at once, while tool calls are passed on together with the
 * callback that completes the reply. Results and errors alike go through mcp_reply_text, which
 * alone decides the shape of the reply body.
 */
#include "bridge/mcp/mcp_endpoint.h"

#include <fmt/format.h>

#include <utility>

#include "bridge/mcp/mcp_tools.h"
#include "bridge/routes/bridge_routes.h"

namespace vo {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kServerName = "velmora-ondrel";
constexpr std::string_view kServerVersion = "0.1.0";
constexpr std::string_view kUnknownMethod = "Unknown method: {}";
constexpr std::string_view kNotificationPrefix = "notifications/";

struct ToolDefinition {
  std::string_view name;
  std::string_view description;
};

// This table only advertises the tools. mcp_call_tool compares against the same names by itself,
// so a tool added or renamed here must be changed there too.
constexpr ToolDefinition kTools[] = {
    {"dictation_status", "Current Velmora Ondrel dictation phase and bridge connection state."},
    {"dictation_start",
     "Start hands-free dictation. Shows the recording overlay \u2014 cannot run silently."},
    {"dictation_last", "Return the most recent successful dictation transcript text."},
    {"vocab_add", "Add a vocabulary term and optional mis-hearings for STT correction."},
};

Json no_arguments_schema() {
  return Json{{"additionalProperties", false}, {"properties", Json::object()}, {"type", "object"}};
}

// Only the term is required; without misspellings, mcp_vocab_add works with an empty list.
Json vocab_add_schema() {
  return Json{
      {"additionalProperties", false},
      {"properties", Json{{"misspellings", Json{{"description", "Words to replace with term"},
                                                {"items", Json{{"type", "string"}}},
                                                {"type", "array"}}},
                          {"term", Json{{"description", "Correct spelling"}, {"type", "string"}}}}},
      {"required", Json::array({"term"})},
      {"type", "object"}};
}

// The strict reader's value as a free-form map; of a key given twice, the later one counts.
Json to_free_form(const json::Value& value) {
  switch (value.kind) {
    case json::Kind::Null:
      return nullptr;
    case json::Kind::Boolean:
      return value.boolean;
    case json::Kind::Integer:
      return value.integer;
    case json::Kind::Unsigned:
      return value.unsigned_integer;
    case json::Kind::Float:
      return value.floating;
    case json::Kind::String:
      return value.text;
    case json::Kind::Array: {
      Json array = Json::array();
      for (const json::Value& element : value.elements) array.push_back(to_free_form(element));
      return array;
    }
    case json::Kind::Object: {
      Json object = Json::object();
      for (const json::Member& member : value.members) {
        object[member.key] = to_free_form(member.value);
      }
      return object;
    }
  }
  // Each case above returns, so a kind that none of them names becomes null.
  return nullptr;
}

std::string dump(const Json& value) {
  // Malformed UTF-8 is replaced with U+FFFD instead of throwing, which matters because replies
  // echo client text such as the id or an unknown method name.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json mcp_initialize_result() {
  return Json{{"capabilities", Json{{"tools", Json{{"listChanged", false}}}}},
              {"protocolVersion", kMcpProtocolVersion},
              {"serverInfo", Json{{"name", kServerName}, {"version", kServerVersion}}}};
}

Json mcp_tool_list() {
  Json tools = Json::array();
  for (const ToolDefinition& tool : kTools) {
    tools.push_back(
        Json{{"description", tool.description},
             {"inputSchema", tool.name == "vocab_add" ? vocab_add_schema() : no_arguments_schema()},
             {"name", tool.name}});
  }
  return Json{{"tools", std::move(tools)}};
}

std::string mcp_reply_text(const Json& id, const Result<Json>& outcome) {
  // Errors are handled before the null id check, so a failed request without an id still gets its
  // error, with "id" null.
  if (!outcome) {
    return dump(Json{{"error", Json{{"code", kMcpErrorCode}, {"message", outcome.error()}}},
                     {"id", id},
                     {"jsonrpc", "2.0"}});
  }
  // An absent id and an explicit null look the same here: tools/list sent without an id is
  // answered with {} and its result is discarded.
  if (id.is_null()) return "{}";
  return dump(Json{
      {"id", id}, {"jsonrpc", "2.0"}, {"result", outcome->is_null() ? Json::object() : *outcome}});
}

void handle_mcp(const BridgeRouterState& state, const BridgeRequestHeaders& headers,
                const json::Value& body, ReplyCallback done) {
  // The token check comes first, so a refused request neither asks for the application handle nor
  // has its body converted.
  if (!authenticate(state, headers)) {
    done(empty_reply(401));
    return;
  }
  const std::shared_ptr<ApplicationHandle> app = state.hub->app();

  const Json request = to_free_form(body);
  Json id = nullptr;
  std::string method;
  Json params = nullptr;
  // A body that is not an object, such as [], leaves the method empty and ends in the unknown
  // method error with a null id. A method that is not a string ends there too, but keeps its id.
  if (request.is_object()) {
    if (auto found = request.find("id"); found != request.end()) id = *found;
    if (auto found = request.find("method"); found != request.end() && found->is_string()) {
      method = found->get<std::string>();
    }
    if (auto found = request.find("params"); found != request.end()) params = *found;
  }

  // The callback owns copies of what it needs because a tool may call it after this function has
  // returned. From here on `done` is moved away, and every path must answer through `answer`.
  auto answer = [done = std::move(done), id](const Result<Json>& outcome) {
    done(json_reply(mcp_reply_text(id, outcome)));
  };

  if (method == "initialize") return answer(mcp_initialize_result());
  if (method == "ping") return answer(Json::object());
  if (method == "tools/list") return answer(mcp_tool_list());
  // The application handle is lent by reference and the local pointer ends with this call, so
  // tools that finish later capture their own copy of the handle.
  if (method == "tools/call") return mcp_call_tool(*app, *state.hub, params, std::move(answer));
  // Notifications are accepted without any action, whatever follows the prefix. The null outcome
  // becomes {} as the whole body without an id, or as the "result" when one was sent.
  if (method == "initialized" || method.starts_with(kNotificationPrefix)) {
    return answer(Json(nullptr));
  }
  // The method name is passed as an argument, not as part of the format, so braces in it are
  // printed as they are.
  answer(fail(fmt::format(fmt::runtime(kUnknownMethod), method)));
}

}  // namespace vo
