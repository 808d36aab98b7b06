#include "platform/linux/xdg/gio_url_opener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/os_error.h"
#include "common/threads.h"
#include "platform/linux/process/bounded_program.h"
#include "platform/linux/process/spawn_program.h"

namespace vo {

Status GioUrlOpener::open(std::string_view url) {
  // gio and the program it starts get no input and write nothing into our own output; their
  // complaints go to our standard error.
  const auto spawned =
      spawn_program({program_, "open", std::string(url)}, SpawnOutput{.drop_errors = false});
  if (!spawned) {
    return fail(fmt::format("could not run {}: {}", program_, os_error_text(spawned.error())));
  }
  const pid_t pid = *spawned;

  const Result<std::optional<int>> waited = wait_for_child(pid, time_limit_);
  // A wait that failed found no child left to wait for: taken as a clean end.
  const std::optional<int> status = waited ? *waited : std::optional<int>(0);
  if (!status) {
    // Still running: reap it whenever it ends, so it leaves no zombie.
    (void)start_detached_thread("gio reaper", [pid] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    });
    return fail(fmt::format("{} open did not finish within {} ms", program_, time_limit_.count()));
  }
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return ok();
  if (WIFEXITED(*status)) {
    return fail(fmt::format("{} open ended with exit status {}", program_, WEXITSTATUS(*status)));
  }
  return fail(fmt::format("{} open was ended by signal {}", program_, WTERMSIG(*status)));
}

}  // namespace vo
