#pragma once
// The one I/O thread ("bridge-io") that runs every bridge server, their connections and timers.

// Asio's coroutine support uses std::exchange without including <utility> (Boost 1.74).
#include <utility>

#include <boost/asio/io_context.hpp>

#include <string_view>

namespace vo {

// How a failure inside a server's work is logged.
inline constexpr std::string_view kBridgeServerErrorLog = "Velmora Ondrel bridge server error: {}";

// Started at first use; never stopped: servers end by themselves, and the process exits without
// joining the thread.
boost::asio::io_context& bridge_io();

}  // namespace vo
