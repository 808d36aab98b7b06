#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/process/linux_platform.h"
#include "shell/startup.h"

namespace {

// Desktops often start programs with a soft limit of 1,024 open files; the bridge alone may hold
// hundreds of local connections. The hard limit is ours to take.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  raise_open_file_limit();
  vo::LinuxPlatform platform;
  const int code = vo::run(platform, std::vector<std::string>(argv, argv + argc));
  // Detached threads still run: leave without static destructors racing them.
  std::fflush(nullptr);
  std::_Exit(code);
}
