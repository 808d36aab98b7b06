#pragma once
// The running instance's claim on its data folder. Two locks make it:
//   - an exclusive lock on the data folder itself (flock on its descriptor), which no clean-up
//     can take away by removing a file: while it is held, no launch becomes a second instance on
//     the folder;
//   - the lock file `instance.lock` in it, which names the socket the instance listens on, so
//     that a launch from another runtime folder can hand over to it. Launches of earlier builds
//     look only at this file.
// The instance keeps the file in place for its whole life (`DataLockKeeper`): when a clean-up
// removes, replaces or empties it, the instance makes it again, locks it and names its socket.

#include <chrono>
#include <filesystem>
#include <optional>

#include "common/result.h"

namespace vo {

// The folder's lock as a launch found it.
struct FolderLock {
  // Another process holds it: an instance runs on the folder.
  bool held_elsewhere = false;
  // This process's hold on it (a descriptor of the folder); -1 when it was not taken: held
  // elsewhere, or a file system that cannot lock folders, where the lock file alone decides.
  int fd = -1;
};

// Takes the folder's lock without waiting. Fails when the folder cannot be opened.
Result<FolderLock> take_folder_lock(const std::filesystem::path& folder);

// Whether another process holds the folder's lock; this one lets go of it at once when it could
// take it. A folder that cannot be opened (not there yet) is held by nobody, and is not made.
bool folder_locked_elsewhere(const std::filesystem::path& folder);

// Written by the instance once it listens: the socket's path and a line feed, so that a reader
// never takes a part of it for the whole.
void record_socket(int lock_fd, const std::filesystem::path& socket);
// The socket the lock file's holder listens on; none before it has said.
std::optional<std::filesystem::path> recorded_socket(int lock_fd);

// Keeps the instance's lock file in its data folder. Used by the instance's listener thread
// alone: when `wake_fd` is readable (or every `check_interval`, where the folder cannot be
// watched) it calls `changed`.
class DataLockKeeper {
 public:
  // `locked_fd`: the lock file, open and locked by this process; the keeper owns it from now on.
  DataLockKeeper(std::filesystem::path lock_file, std::filesystem::path socket, int locked_fd);
  ~DataLockKeeper();
  DataLockKeeper(const DataLockKeeper&) = delete;
  DataLockKeeper& operator=(const DataLockKeeper&) = delete;

  // Readable when something in the data folder changed; -1 when it cannot be watched.
  int wake_fd() const { return watch_fd_; }
  // How often to look without a watch; none with one.
  std::optional<std::chrono::milliseconds> check_interval() const;

  // Reads what woke it and puts the lock file back when it is no longer this instance's, or no
  // longer names its socket. A file that cannot be made or locked again is logged once.
  void changed();

 private:
  bool file_is_ours() const;
  void put_back();

  std::filesystem::path lock_file_;
  std::filesystem::path socket_;
  int locked_fd_ = -1;
  int watch_fd_ = -1;
  bool told_of_failure_ = false;
};

}  // namespace vo
