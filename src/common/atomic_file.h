#pragma once
// Replacing a file so that a crash or a failure part-way never leaves it truncated or mixed:
// the bytes go to a temporary file beside the target, are flushed to disk, and the temporary
// file is then renamed over the target. Readers see the old content or the new, nothing else.
//
// A process killed mid-write leaves its temporary file behind. Each target therefore has a
// writer's lock in the process (one per path as written), and under it the helper removes the
// temporaries of that target that earlier replacements left: at the first replacement of the
// target in this process and after every failed one. Only its own naming is touched (see
// `stale_temporary_target`), only regular files, and only in the target's folder.

#include <filesystem>
#include <functional>
#include <optional>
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

// Who removes the temporaries that killed replacements of a target left behind.
enum class LeftoverTemporaries {
  // The helper, under the target's lock (see the top of this file).
  removed_by_writer,
  // The owner of the folder sweeps them itself: a folder of files that are each written once
  // (the kept recordings), where a listing at every first write would be a listing per file.
  swept_by_folder_owner,
};

// Replaces (or creates) `target` with `bytes`; the new file has the permission bits `mode`.
// The target's folder must exist. On failure the target is unchanged, the temporary file is
// removed, and the result is the error text of the step that failed ("… (os error N)").
// Replacements of one target in the process run one after the other.
Status replace_file_atomically(
    const std::filesystem::path& target, std::string_view bytes, std::filesystem::perms mode,
    const FileReplaceSteps& steps = {},
    LeftoverTemporaries leftovers = LeftoverTemporaries::removed_by_writer);

// Removes now, under the target's lock, the temporaries that replacements of `target` left
// behind (for a reader that looks at the target before anything writes it). The first
// replacement of the target then has nothing more to remove.
void remove_stale_temporaries(const std::filesystem::path& target);

// The file name of the target that a temporary of this name belongs to: `name` is "." followed
// by the target's name, ".tmp-" and six ASCII letters or digits. Nothing for any other name.
std::optional<std::string_view> stale_temporary_target(std::string_view name);

}  // namespace vo
