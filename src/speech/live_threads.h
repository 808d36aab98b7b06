#pragma once
// The detached threads of live transcription: the pump and the chunk tasks. Each ends by itself
// (the pump when its recording is over, a chunk task once it has stored its result, at the latest
// after the request's time limit); nothing joins them.

#include <pthread.h>

#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace vo {

inline constexpr std::string_view kLiveSpawnFailed = "failed to spawn thread";

// Runs `body` on a new detached thread named `name` (at most 15 bytes are kept). False when the
// system could not create the thread; `body` has then not run.
inline bool spawn_live_thread(std::string name, std::function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)] {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vo
