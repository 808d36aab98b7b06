#pragma once
// Starting the subsystem's short-lived and long-lived worker threads: named, detached (nothing
// joins them; they end by themselves or with the process).

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/result.h"

namespace vo {

// Runs `body` on a new detached thread named `name` (the kernel keeps 15 bytes of it). Fails with
// the system's reason when the thread cannot be created.
template <typename Body>
Status start_detached_thread(std::string name, Body body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      body();
    }).detach();
    return ok();
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
}

}  // namespace vo
