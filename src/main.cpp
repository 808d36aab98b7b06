#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/linux/process/open_file_limit.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  vo::raise_open_file_limit();
  vo::LinuxPlatform platform;
  const int code = vo::run(platform, std::vector<std::string>(argv, argv + argc));
  // Detached threads still run: leave without static destructors racing them.
  std::fflush(nullptr);
  std::_Exit(code);
}
