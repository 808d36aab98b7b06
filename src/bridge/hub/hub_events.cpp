#include "bridge/hub/hub_events.h"

#include "common/time_text.h"
#include "common/uuid.h"

namespace vo {

namespace {

constexpr std::string_view kDefaultTarget = "editor";

// Compact; malformed UTF-8 in a text becomes U+FFFD instead of failing the whole event.
std::string dump_compact(const auto& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

TranscriptReadyForms serialize_transcript_ready(const TranscriptReady& record) {
  TranscriptReadyForms forms;
  forms.event_data =
      nlohmann::json{{"id", record.id}, {"text", record.text}, {"target", record.target}};
  nlohmann::ordered_json reply;
  reply["id"] = record.id;
  reply["text"] = record.text;
  reply["target"] = record.target;
  forms.reply_text = dump_compact(reply);
  return forms;
}

std::string hub_event_text(std::string_view type, const nlohmann::json& data, std::string_view ts) {
  // nlohmann::json keeps object keys sorted, which gives the ascending byte order at every level.
  const nlohmann::json event{{"data", data}, {"ts", ts}, {"type", type}};
  return dump_compact(event);
}

std::size_t send_bridge_event(BridgeHub& hub, std::string_view type, const nlohmann::json& data) {
  const std::string ts = format_rfc3339_utc(hub.clock().wall_now());
  return hub.events().send(hub_event_text(type, data, ts));
}

void publish_bridge_event(BridgeHub& hub, std::string_view type, const nlohmann::json& data) {
  (void)send_bridge_event(hub, type, data);
}

bool deliver_to_extension(BridgeHub& hub, std::string_view text, const AppConfig& settings) {
  if (!settings.bridge.enabled || !settings.cursorIntegration.preferExtensionInsert) return false;
  if (!hub.extension_connected()) return false;
  const auto context = hub.context();
  const TranscriptReady record{new_uuid_v4().hyphenated(), std::string(text),
                               context ? context->focus : std::string(kDefaultTarget)};
  // Delivered only when a listener took the event: otherwise the text would reach nobody, and
  // the caller pastes it instead.
  return send_bridge_event(hub, kTranscriptReadyEvent,
                           serialize_transcript_ready(record).event_data) > 0;
}

}  // namespace vo
