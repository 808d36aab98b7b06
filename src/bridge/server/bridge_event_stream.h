#pragma once
// An /events stream on one connection: the reply's head, then every event the receiver gets as
// one server-sent event, and a comment line while nothing is sent for the keep-alive interval.

#include <memory>

#include "bridge/hub/broadcast.h"
#include "bridge/server/bridge_serving.h"

namespace vo::bridge_serving {

// Serves the stream until its client closes its end, the server stops, or the client does not
// keep up: it takes no byte for `write_progress`, or leaves `stream_unsent_limit` unread for
// `stream_stall` (it connects again when it reads on). Events wait in the receiver meanwhile,
// and a listener that falls behind the channel's backlog skips the ones it missed.
asio::awaitable<void> stream_events(ServingCore& core, std::shared_ptr<Connection> connection,
                                    BroadcastReceiver receiver, unsigned version);

}  // namespace vo::bridge_serving
