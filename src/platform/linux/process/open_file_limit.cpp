#include "platform/linux/process/open_file_limit.h"

#include <atomic>

namespace vo {

namespace {

// RLIM_INFINITY stands for "not raised": a raised limit was below the hard one, so it was finite.
std::atomic<rlim_t> g_started_limit{RLIM_INFINITY};

}  // namespace

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t started = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) g_started_limit = started;
}

std::optional<rlim_t> started_open_file_limit() {
  const rlim_t started = g_started_limit.load();
  if (started == RLIM_INFINITY) return std::nullopt;
  return started;
}

}  // namespace vo
