#include "shell/startup_settings.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "common/threads.h"

namespace vo {

namespace {

// Prints the keyring line when it is not stopped within the time given. The waiting thread is
// joined by the destructor, which wakes it at once.
class SlowLoadNotice {
 public:
  explicit SlowLoadNotice(std::chrono::milliseconds after) {
    auto thread = spawn_named_thread("vo-keyring-wait", [this, after] {
      std::unique_lock guard(lock_);
      // Bounded by `after`; the destructor ends the wait earlier.
      if (!changed_.wait_for(guard, after, [this] { return done_; })) {
        log_info("{}", kKeyringWaitLine);
      }
    });
    // Without the thread the load still runs; only its notice is missing.
    if (thread) thread_ = std::move(*thread);
  }
  ~SlowLoadNotice() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  SlowLoadNotice(const SlowLoadNotice&) = delete;
  SlowLoadNotice& operator=(const SlowLoadNotice&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

AppConfig load_config_at_start(SettingsFile& settings, std::chrono::milliseconds notice_after) {
  const SlowLoadNotice notice(notice_after);
  return settings.load_config();
}

}  // namespace vo
