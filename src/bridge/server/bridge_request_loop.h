#pragma once
// A connection's requests, one after another on a keep-alive connection: each head read and
// judged before its body, a refusal answered before the body is read, the rest routed and
// answered, and /events handed to the event stream.

#include <memory>

#include "bridge/server/bridge_serving.h"

namespace vo::bridge_serving {

// Serves the connection until its client closes it, a deadline or a refusal ends it, or the
// server stops. The task holds the core until it ends.
asio::awaitable<void> serve_connection(std::shared_ptr<ServingCore> core,
                                       std::shared_ptr<Connection> connection);

}  // namespace vo::bridge_serving
