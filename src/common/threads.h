#pragma once
// Starting worker threads: every thread gets a name (the kernel keeps its first 15 bytes), and a
// thread the system cannot create is reported with the system's reason.
//   - spawn_named_thread: a joinable thread (the recorder's capture and preview threads);
//   - start_detached_thread: a thread nothing joins; it ends by itself or with the process;
//   - start_detached_or_exit: the same, for workers whose loss the user could not see (a cue, a
//     volume restore): when the thread cannot be created the process ends with
//     "failed to spawn thread".

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/log.h"
#include "common/result.h"

namespace vo {

inline constexpr std::string_view kSpawnFailedMessage = "failed to spawn thread";

// Names the calling thread.
inline void name_this_thread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// An exception escaping `body` ends the thread quietly: its joiner treats any end alike.
template <typename Body>
Result<std::thread> spawn_named_thread(std::string name, Body body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      name_this_thread(name);
      try {
        body();
      } catch (...) {
      }
    });
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
}

template <typename Body>
Status start_detached_thread(std::string name, Body body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)]() mutable {
      name_this_thread(name);
      body();
    }).detach();
    return ok();
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
}

template <typename Body>
void start_detached_or_exit(std::string name, Body body) {
  if (start_detached_thread(std::move(name), std::move(body))) return;
  log_error("{}", kSpawnFailedMessage);
  std::fflush(nullptr);
  // Detached threads still run: leave without static destructors racing them.
  std::_Exit(EXIT_FAILURE);
}

}  // namespace vo
