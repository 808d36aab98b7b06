#pragma once
// Starting a program of the desktop (a helper, the URL opener): its input from /dev/null, its
// output dropped, the environment for children, and the open-file limit the program started with.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace vo {

struct SpawnOutput {
  bool drop_output = true;
  bool drop_errors = true;
};

// Starts argv[0] (looked up in PATH when it holds no slash): its process id, or the error number
// of the failed start (ENOENT when there is no such program).
std::expected<pid_t, int> spawn_program(const std::vector<std::string>& argv, SpawnOutput output);

}  // namespace vo
