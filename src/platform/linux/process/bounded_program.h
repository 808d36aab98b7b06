#pragma once
// Running a helper program of the desktop (xdg-mime and the like) to its end, with its output
// dropped and a time limit after which it is killed.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vo {

// Runs argv[0] (looked up in PATH) and waits for it. Its exit status, or the error text when it
// could not be started ("… is not installed") or did not end within `limit`.
Result<int> run_bounded_program(const std::vector<std::string>& argv,
                                std::chrono::milliseconds limit);

// Waits for a started child to end, at most `limit`: its wait status; nothing when it is still
// running (it is not reaped then); the error text when the wait itself failed. Without a pidfd
// (an old kernel) the wait has no limit.
Result<std::optional<int>> wait_for_child(pid_t pid, std::chrono::milliseconds limit);

}  // namespace vo
