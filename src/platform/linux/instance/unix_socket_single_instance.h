#pragma once
// SingleInstance on a Unix socket in a private folder of the user's runtime folder
// ($XDG_RUNTIME_DIR/velmora-ondrel, 0700), with a lock file beside it. The primary holds the lock
// for as long as it lives (the kernel lets go of it when the process ends, however it ends), so a
// launch that cannot take the lock knows that an instance runs or is starting, and only ever hands
// over to it: it tries, for a bounded time, until the instance takes the hand-over, and fails
// otherwise. The primary accepts hand-overs on a thread of its own, several at once, each with a
// short deadline of its own, and refuses peers of another user (SO_PEERCRED); a hand-over is one
// bounded message (the working folder and the arguments, NUL-separated, after a 4-byte length),
// answered "ok", the instance's data folder and a line feed.
//
// Two launches with different runtime folders (XDG_RUNTIME_DIR unset, or set otherwise by sudo,
// a launcher or a second login session) would each find their own folder empty; what they would
// share is the data folder. So the primary also holds the data folder's own lock and a lock file
// in it, whose path it keeps naming its socket (data_folder_lock.h): a launch that finds either
// lock held hands over to the socket named there, and never starts beside the instance that
// holds it, also after a clean-up removed the file. Only a launch about to become the primary
// makes the data folder and its lock file; one that cannot make them fails rather than run
// without the lock, since nothing else would keep a second instance off the folder. A launch
// that hands over opens only a folder and a lock file that are already there.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/instance/data_folder_lock.h"
#include "platform/single_instance.h"

namespace vo {

class UnixSocketSingleInstance : public SingleInstance {
 public:
  // The largest hand-over accepted, arguments and working folder together.
  static constexpr std::size_t kMaxMessageBytes = 64 * 1024;
  // How long a later launch keeps trying to hand over to a running instance that is busy,
  // still starting, or not answering, before it gives up.
  static constexpr std::chrono::milliseconds kHandOverWait{10'000};

  // `folder` is where the socket and the lock file live; it is created 0700 when missing and must
  // belong to this user and be private to it. `data_folder`, when given, is the data folder the
  // instance will use; a launch about to become the primary first calls `prepare_data_folder`
  // (when given), then creates the folder 0700 when missing, and its lock file.
  explicit UnixSocketSingleInstance(std::filesystem::path folder,
                                    std::chrono::milliseconds hand_over_wait = kHandOverWait,
                                    std::optional<std::filesystem::path> data_folder = std::nullopt,
                                    std::function<void()> prepare_data_folder = {});
  ~UnixSocketSingleInstance() override;
  UnixSocketSingleInstance(const UnixSocketSingleInstance&) = delete;
  UnixSocketSingleInstance& operator=(const UnixSocketSingleInstance&) = delete;

  Result<Role> claim(const SecondLaunch& self,
                     std::function<void(SecondLaunch)> on_second_launch) override;
  std::optional<std::filesystem::path> instance_data_folder() const override {
    return instance_data_folder_;
  }

  const std::filesystem::path& socket_path() const { return socket_path_; }
  const std::filesystem::path& lock_path() const { return lock_path_; }
  // The lock file in the data folder; none without a data folder.
  const std::optional<std::filesystem::path>& data_lock_path() const { return data_lock_path_; }

 private:
  Result<Role> become_primary(int lock_fd, int data_lock_fd, int folder_lock_fd,
                              std::function<void(SecondLaunch)> on_second_launch);
  void serve();

  std::filesystem::path folder_;
  std::filesystem::path socket_path_;
  std::filesystem::path lock_path_;
  std::optional<std::filesystem::path> data_lock_path_;
  std::function<void()> prepare_data_folder_;
  std::chrono::milliseconds hand_over_wait_;
  // The answer that tells a launch it was taken, and which data folder it went to.
  std::string answer_;
  std::optional<std::filesystem::path> instance_data_folder_;
  int lock_fd_ = -1;
  // The data folder, locked; -1 without one (or where its file system cannot lock folders).
  int data_folder_fd_ = -1;
  // The data folder's lock file, kept in place by the listener's thread.
  std::optional<DataLockKeeper> data_lock_keeper_;
  int listen_fd_ = -1;
  // Written once by the destructor to wake the listener.
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::function<void(SecondLaunch)> on_second_launch_;
  std::thread listener_;
};

// "$XDG_RUNTIME_DIR/velmora-ondrel" (GLib's fallback folder when the variable is unset).
std::filesystem::path default_single_instance_folder();

// The message that hands `launch` over (length prefix included); none when it is too long.
std::optional<std::string> encode_second_launch(const SecondLaunch& launch);
// The launch in a message body (after the length); none when it is malformed.
std::optional<SecondLaunch> decode_second_launch(std::string_view body);

// The instance's answer to a launch it took: "ok", its data folder (none: nothing) and a NUL.
std::string encode_instance_answer(const std::optional<std::filesystem::path>& data_folder);

struct InstanceAnswer {
  bool taken = false;                                // it begins with "ok"
  std::optional<std::filesystem::path> data_folder;  // the path before its NUL, when one came
};
// The answer as far as it came: whole, cut short, or any other bytes.
InstanceAnswer decode_instance_answer(std::string_view answer);

}  // namespace vo
