#include "shell/startup_settings.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "common/threads.h"
#include "settings/settings_file.h"

namespace vo {

namespace {

// Prints the keyring line when it is not stopped within the time given, unless `said` shows it
// was printed already. The waiting thread is joined by the destructor, which wakes it at once.
class SlowCallNotice {
 public:
  SlowCallNotice(std::chrono::milliseconds after, std::atomic<bool>& said) {
    auto thread = spawn_named_thread("vo-keyring-wait", [this, after, &said] {
      std::unique_lock guard(lock_);
      // Bounded by `after`; the destructor ends the wait earlier.
      if (!changed_.wait_for(guard, after, [this] { return done_; }) && !said.exchange(true)) {
        log_info("{}", kKeyringWaitLine);
      }
    });
    // Without the thread the call still runs; only its notice is missing.
    if (thread) thread_ = std::move(*thread);
  }
  ~SlowCallNotice() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  SlowCallNotice(const SlowCallNotice&) = delete;
  SlowCallNotice& operator=(const SlowCallNotice&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// The keyring with each call timed by a SlowCallNotice.
class TimedSecretStore : public SecretStore {
 public:
  TimedSecretStore(SecretStore& store, std::chrono::milliseconds notice_after)
      : store_(store), notice_after_(notice_after) {}

  SecretResult<std::optional<std::string>> get(std::string_view service,
                                               std::string_view user) override {
    const SlowCallNotice notice(notice_after_, said_);
    return store_.get(service, user);
  }
  SecretResult<void> set(std::string_view service, std::string_view user,
                         std::string_view secret) override {
    const SlowCallNotice notice(notice_after_, said_);
    return store_.set(service, user, secret);
  }
  SecretResult<void> remove(std::string_view service, std::string_view user) override {
    const SlowCallNotice notice(notice_after_, said_);
    return store_.remove(service, user);
  }

 private:
  SecretStore& store_;
  std::chrono::milliseconds notice_after_;
  std::atomic<bool> said_{false};
};

}  // namespace

AppConfig load_config_at_start(const Environment& environment, const KnownFolders& folders,
                               SecretStore& secrets, std::chrono::milliseconds notice_after) {
  TimedSecretStore timed(secrets, notice_after);
  SettingsFile loader(environment, folders, timed);
  return loader.load_config();
}

}  // namespace vo
