#pragma once
// The short-lived and long-lived worker threads of the feedback cues and the output ducking:
// started with a name, detached (nothing joins them; they end by themselves or with the process).
// A worker that cannot be created ends the process: without it a cue or a restore of the volume
// would be silently lost in a way the user cannot see.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/log.h"

namespace vo {

inline constexpr char kSpawnFailedMessage[] = "failed to spawn thread";

// Runs `body` on a new detached thread named `name` (the kernel keeps 15 bytes of it).
template <typename Body>
void spawn_detached_or_exit(std::string name, Body body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      body();
    }).detach();
  } catch (const std::system_error&) {
    log_error("{}", kSpawnFailedMessage);
    std::fflush(nullptr);
    // Detached threads still run: leave without static destructors racing them.
    std::_Exit(EXIT_FAILURE);
  }
}

}  // namespace vo
