#pragma once
// The event that tells both windows to reload the history list: after a dictation is saved, an
// entry is edited, retried or deleted, and after a periodic prune that released recordings.

#include <string_view>

#include "platform/event_sink.h"
#include "settings/page_events.h"

namespace vo {

// Sends the event with a null payload to every window; delivery failures are the sink's concern.
inline void notify_history_updated(EventSink& events) {
  events.emit(kHistoryUpdatedEvent, "null");
}

}  // namespace vo
