#pragma once
// Starting the microphone's worker threads with a name, and with the system's reason when the
// thread cannot be created.

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/result.h"

namespace vo {

// Runs `body` on a new thread named `name` (the kernel keeps its first 15 bytes). An exception
// escaping `body` ends the thread quietly: the joiners ignore an abnormal end.
template <typename Body>
Result<std::thread> spawn_named_thread(std::string name, Body body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      try {
        body();
      } catch (...) {
      }
    });
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
}

}  // namespace vo
