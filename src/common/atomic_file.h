#pragma once
// Replacing a file so that a crash or a failure part-way never leaves it truncated or mixed:
// the bytes go to a temporary file beside the target, are flushed to disk, and the temporary
// file is then renamed over the target. Readers see the old content or the new, nothing else.

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace vo {

// The steps that touch the disk. An empty step uses the real system call; tests put in a step
// that fails (after writing part of the bytes, say) to check that the target stays intact.
struct FileReplaceSteps {
  // Writes every byte to the open file descriptor.
  std::function<Status(int fd, std::string_view bytes)> write_all = nullptr;
  // Flushes the open file descriptor to disk.
  std::function<Status(int fd)> sync = nullptr;
  // Moves `from` over `to` in one step.
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> rename =
      nullptr;
};

// Replaces (or creates) `target` with `bytes`; the new file has the permission bits `mode`.
// The target's folder must exist. On failure the target is unchanged, the temporary file is
// removed, and the result is the error text of the step that failed ("… (os error N)").
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               std::filesystem::perms mode, const FileReplaceSteps& steps = {});

// Removes the temporary files that replacements of `target` left behind when the process was
// killed mid-write: regular files named ".{file name}.tmp-" and six letters or digits, beside the
// target. Callers hold the lock that serializes writers of `target`, so none of them is in use.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace vo
