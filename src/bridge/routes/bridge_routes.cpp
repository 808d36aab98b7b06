#include "bridge/routes/bridge_routes.h"

#include <optional>
#include <utility>

#include "bridge/routes/bridge_auth.h"
#include "common/json/writer.h"
#include "common/utf8.h"

namespace vo {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

void optional_string(json::Writer& writer, const std::optional<std::string>& value) {
  if (value) {
    writer.string(*value);
  } else {
    writer.null();
  }
}

std::optional<std::string> stored_focus(const BridgeHub& hub) {
  if (auto context = hub.context()) return std::move(context->focus);
  return std::nullopt;
}

}  // namespace

std::string_view phase_name(const ApplicationHandle& app) {
  return phase_text(app.state().phase.get());
}

std::string truncate_preview(std::string_view text, std::size_t limit) {
  const std::string_view prefix = utf8_prefix_chars(text, limit);
  if (prefix.size() == text.size()) return std::string(text);
  std::string truncated;
  truncated.reserve(prefix.size() + kEllipsis.size());
  return truncated.append(prefix).append(kEllipsis);
}

bool authenticate(const BridgeRouterState& state, const BridgeRequestHeaders& headers,
                  std::optional<std::string_view> query_token) {
  if (!check_bridge_token(state.token, headers.authorization, query_token)) return false;
  state.hub->stamp_last_seen();
  return true;
}

BridgeReply handle_health(const BridgeRouterState& state) {
  json::Writer writer;
  writer.begin_object();
  writer.key("ok");
  writer.boolean(true);
  writer.key("version");
  writer.string(kBridgeVersion);
  writer.key("phase");
  writer.string(phase_name(*state.hub->app()));
  writer.end_object();
  return json_reply(writer.take());
}

BridgeReply handle_status(const BridgeRouterState& state, const BridgeRequestHeaders& headers) {
  const std::shared_ptr<ApplicationHandle> app = state.hub->app();
  // Only the two settings shown, copied under the settings lock: a whole record (with the
  // vocabulary) would be copied at every poll of the extension.
  const auto [usage_profile, model] = app->state().config.with(
      [](const AppConfig& config) { return std::pair(config.usageProfile, config.model); });
  // The route needs no token, and any local program of any user may ask: the dictated words are
  // shown only to a caller with the token (in its header). This does not count as the extension
  // being seen.
  const bool shows_words = check_bridge_token(state.token, headers.authorization);
  // Only the preview is copied, not a long take's whole text.
  const std::optional<std::string> preview = app->state().last_transcript.with(
      [&](const std::optional<std::string>& text) -> std::optional<std::string> {
        if (!text) return std::nullopt;
        if (!shows_words) return std::string();
        return truncate_preview(*text, kTranscriptPreviewChars);
      });
  const std::optional<std::string> focus = stored_focus(*state.hub);

  json::Writer writer;
  writer.begin_object();
  writer.key("phase");
  writer.string(phase_name(*app));
  writer.key("usageProfile");
  writer.string(usage_profile);
  writer.key("model");
  writer.string(model);
  writer.key("extensionConnected");
  writer.boolean(state.hub->extension_connected());
  writer.key("focus");
  optional_string(writer, focus);
  writer.key("lastTranscriptPreview");
  optional_string(writer, preview);
  writer.end_object();
  return json_reply(writer.take());
}

BridgeReply handle_config(const BridgeRouterState& state) {
  const AppConfig config = state.hub->app()->state().config.get();
  json::Writer writer;
  writer.begin_object();
  writer.key("usageProfile");
  writer.string(config.usageProfile);
  writer.key("model");
  writer.string(config.model);
  writer.key("bridgeEnabled");
  writer.boolean(config.bridge.enabled);
  writer.key("bridgePort");
  writer.unsigned_integer(config.bridge.port);
  writer.key("preferExtensionInsert");
  writer.boolean(config.cursorIntegration.preferExtensionInsert);
  writer.key("spokenSymbols");
  writer.boolean(config.spokenSymbols);
  writer.key("chatPolishInProgrammer");
  writer.boolean(config.cursorIntegration.chatPolishInProgrammer);
  writer.key("terminalTrailingNewline");
  writer.boolean(config.cursorIntegration.terminalTrailingNewline);
  writer.end_object();
  return json_reply(writer.take());
}

std::variant<BridgeReply, EventStream> handle_events(const BridgeRouterState& state,
                                                     const BridgeRequestHeaders& headers,
                                                     const EventsQuery& query) {
  std::optional<std::string_view> query_token;
  if (query.token) query_token = *query.token;
  if (!authenticate(state, headers, query_token)) return empty_reply(401);
  // Only events published from now on reach this listener; nothing is replayed.
  return EventStream{state.hub->events().subscribe()};
}

}  // namespace vo
