// The MCP endpoint's handler on any JSON request body, over an application on doubles. It
// answers every request exactly once: 401 without the right token, else 200 with a JSON body
// whose objects have their keys in ascending order at every depth, "{}" or a JSON-RPC 2.0 reply
// that gives back the request's id.
//
// Input: the first byte picks the authorization header, the rest is the body.

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

#include "bridge/bridge_server.h"
#include "bridge/mcp/mcp_endpoint.h"
#include "common/json/reader.h"
#include "fuzz_support.h"
#include "session/app_state.h"
#include "session/application_handle.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/fake_overlay_window.h"
#include "support/recording_event_sink.h"
#include "support/recording_tray.h"

namespace {

using vo::fuzz::check;
using Json = nlohmann::json;

constexpr std::string_view kToken = "vo_00112233445566778899aabbccddeeff";

// The application the handler works on, made afresh for every input.
struct McpApplication {
  // Members are built in this order and destroyed in reverse: the thread and the clock must exist
  // before the state and the handle that are made from them.
  std::shared_ptr<vo::test::FakeMainThread> main_thread =
      std::make_shared<vo::test::FakeMainThread>();
  std::shared_ptr<vo::test::FakeClock> clock = std::make_shared<vo::test::FakeClock>();
  std::shared_ptr<vo::AppState> state =
      std::make_shared<vo::AppState>(vo::AppConfig{}, nullptr, clock);
  vo::ApplicationHandle app{
      state, vo::AppServices{std::make_shared<vo::test::RecordingEventSink>(), main_thread,
                             std::make_shared<vo::test::FakeOverlayWindow>(), clock, clock}};

  // The tray is set first, so the copy of the handle given to the hub is made from one that
  // already has it.
  McpApplication() {
    app.set_tray(std::make_shared<vo::test::RecordingTray>());
    state->bridge_hub->attach_app(std::make_shared<vo::ApplicationHandle>(app));
  }
  // Runs while all members still exist: the hub lets go of the application first, then the main
  // thread closes and the clock's waiting jobs are dropped.
  ~McpApplication() {
    state->bridge_hub->attach_app(nullptr);
    main_thread->close();
    clock->drop_pending_jobs();
  }
};

// The request as the handler sees it: a free-form map where the later of two equal keys counts.
Json free_form(const vo::json::Value& value) {
  using vo::json::Kind;
  switch (value.kind) {
    case Kind::Null:
      return nullptr;
    case Kind::Boolean:
      return value.boolean;
    case Kind::Integer:
      return value.integer;
    case Kind::Unsigned:
      return value.unsigned_integer;
    case Kind::Float:
      return value.floating;
    case Kind::String:
      return value.text;
    case Kind::Array: {
      Json array = Json::array();
      for (const auto& element : value.elements) array.push_back(free_form(element));
      return array;
    }
    case Kind::Object: {
      Json object = Json::object();
      // Assignment overwrites, so {"id":1,"id":2} becomes an object whose id is 2.
      for (const auto& member : value.members) object[member.key] = free_form(member.value);
      return object;
    }
  }
  return nullptr;
}

// Comparing neighbours is enough, as the order is transitive. The comparison is strict, so a
// repeated key fails too. A value without members or elements passes.
bool keys_ascend(const vo::json::Value& value) {
  for (std::size_t i = 0; i < value.members.size(); ++i) {
    if (i > 0 && !(value.members[i - 1].key < value.members[i].key)) return false;
    if (!keys_ascend(value.members[i].value)) return false;
  }
  for (const auto& element : value.elements) {
    if (!keys_ascend(element)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A static local runs its initializer once per process, so the services are in place before the
  // first application is built and stay for later inputs.
  static const bool installed = [] {
    vo::set_bridge_services(vo::BridgeServices{
        [](const vo::AppConfig&) { return vo::ok(); }, [] { return std::filesystem::path("."); },
        [](const vo::ApplicationHandle&, std::function<void(vo::Status)> reply) {
          reply(vo::ok());
        }});
    return true;
  }();
  (void)installed;

  vo::fuzz::Input input(data, size);
  // 0 sends no authorization header, 1 a wrong token, 2 and 3 the right one, so half of the byte
  // values reach the handler's authorized path. The byte must be taken before rest() empties the
  // input.
  const std::uint8_t pick = input.byte() % 4;
  auto body = vo::json::parse(input.rest());
  if (!body) return 0;  // the route layer answers 400 before the handler

  const std::string bearer = "Bearer " + std::string(kToken);
  vo::BridgeRequestHeaders headers;
  if (pick == 1) headers.authorization = "Bearer vo_wrong";
  if (pick >= 2) headers.authorization = bearer;
  const bool authorized = pick >= 2;

  McpApplication application;
  const vo::BridgeRouterState router =
      vo::bridge_router(application.state->bridge_hub, std::string(kToken));
  // The callback shares ownership of the lock and the list, so a copy of it that outlives this
  // call still writes to live memory.
  auto lock = std::make_shared<std::mutex>();
  auto replies = std::make_shared<std::vector<vo::BridgeReply>>();
  vo::handle_mcp(router, headers, *body, [lock, replies](vo::BridgeReply reply) {
    std::lock_guard guard(*lock);
    replies->push_back(std::move(reply));
  });
  const bool answered = application.main_thread->run_until([&] {
    std::lock_guard guard(*lock);
    return !replies->empty();
  });
  check(answered, "every request is answered");
  // Runs what is still queued, so that a second reply waiting there gets counted. This has to come
  // before the lock is taken: a callback run on this thread would otherwise block on a mutex the
  // thread already holds.
  application.main_thread->run_pending();
  // Held to the end, because reply refers to an element of the list.
  std::lock_guard guard(*lock);
  check(replies->size() == 1, "a request is answered once");
  const vo::BridgeReply& reply = replies->front();

  if (!authorized) {
    check(reply.status == 401 && reply.body.empty(), "no token, no answer but 401");
    return 0;
  }
  check(reply.status == 200 && reply.content_type == "application/json", "a 200 JSON reply");
  // The strict reader keeps members in the order they were written. nlohmann would sort them, and
  // the check on key order could not fail.
  auto parsed = vo::json::parse(reply.body);
  check(parsed.has_value(), "the reply is JSON");
  check(keys_ascend(*parsed), "keys ascend at every depth");
  if (reply.body == "{}") return 0;

  const Json request = free_form(*body);
  const Json answer = free_form(*parsed);
  check(answer.value("jsonrpc", "") == "2.0", "a JSON-RPC 2.0 reply");
  // Comparing the two flags with != demands exactly one of them: both or neither fails.
  check(answer.contains("result") != answer.contains("error"), "a result or an error");
  // A body that is no object, such as [1], or an object without an id expects a null id in the
  // reply. The test with contains comes first because [] on a const object needs the key to exist.
  const Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
  check(answer.contains("id") && answer["id"] == id, "the reply gives back the request's id");
  return 0;
}
