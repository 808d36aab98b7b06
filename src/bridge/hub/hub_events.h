#pragma once
// The events the hub broadcasts to /events listeners. Each is one compact JSON text
// {"data": payload, "ts": publishing time, "type": event name} with the keys of every object in
// ascending byte order; "ts" is RFC 3339 UTC ("+00:00", a fraction only when not whole seconds).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/hub/bridge_hub.h"
#include "settings/app_config.h"

namespace vo {

inline constexpr std::string_view kRecordingStartedEvent = "recording_started";
inline constexpr std::string_view kTranscriptReadyEvent = "transcript_ready";

// A text for the extension to insert.
struct TranscriptReady {
  std::string id;  // a new random UUID, lowercase hyphenated
  std::string text;
  std::string target;  // a focus value

  bool operator==(const TranscriptReady&) const = default;
};

struct TranscriptReadyForms {
  nlohmann::json event_data;  // keys in ascending order: "id", "target", "text"
  std::string reply_text;     // compact text in field order: "id", "text", "target"
};

TranscriptReadyForms serialize_transcript_ready(const TranscriptReady& record);

// The event's text as sent on the channel, stamped with `ts`.
std::string hub_event_text(std::string_view type, const nlohmann::json& data, std::string_view ts);

// Sends the event stamped with the hub clock's current UTC time. Never blocks; with no listener
// the text is dropped.
void publish_bridge_event(BridgeHub& hub, std::string_view type, const nlohmann::json& data);

// Like publish_bridge_event; returns how many /events listeners the event was handed to.
std::size_t send_bridge_event(BridgeHub& hub, std::string_view type, const nlohmann::json& data);

// Offers a finished dictation to the extension: when the bridge is enabled, extension insertion
// is preferred and the extension is connected, publishes "transcript_ready" (target: the
// context's focus, "editor" without a context). True only when at least one /events listener
// was connected to receive it; false otherwise, and the caller delivers the text another way.
bool deliver_to_extension(BridgeHub& hub, std::string_view text, const AppConfig& settings);

}  // namespace vo
