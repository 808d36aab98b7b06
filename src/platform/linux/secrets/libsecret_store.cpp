#include "platform/linux/secrets/libsecret_store.h"

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vo {

namespace {

const SecretSchema kCredentialSchema = {
    "org.velmoracorp.velmora-ondrel.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr char kNoAnswerMessage[] = "The Secret Service did not answer within {} ms";

// Cancels one libsecret call when it has not finished within the time limit.
class CallWatchdog {
 public:
  CallWatchdog(GCancellable* cancellable, std::chrono::milliseconds limit)
      : thread_([this, cancellable, limit] {
          pthread_setname_np(pthread_self(), "vo-secret-watch");
          std::unique_lock lock(mutex_);
          // Bounded by the time limit; finish() wakes it earlier.
          if (!finished_cv_.wait_for(lock, limit, [this] { return finished_; })) {
            fired_ = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}

  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  ~CallWatchdog() { finish(); }

  // Ends the watch; true when the call had to be cancelled.
  bool finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    finished_cv_.notify_one();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// One watched call: owns the cancellable and the error slot.
class WatchedCall {
 public:
  explicit WatchedCall(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), limit_(limit), watchdog_(cancellable_, limit) {}
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;
  ~WatchedCall() {
    watchdog_.finish();
    if (error_ != nullptr) g_error_free(error_);
    g_object_unref(cancellable_);
  }

  GCancellable* cancellable() { return cancellable_; }
  GError** error_slot() { return &error_; }

  // The failure of the finished call, or nothing when it succeeded.
  std::optional<SecretStoreError> failure() {
    bool timed_out = watchdog_.finish();
    if (timed_out) {
      return SecretStoreError{SecretStoreFailure::unavailable,
                              fmt::format(kNoAnswerMessage, limit_.count())};
    }
    if (error_ == nullptr) return std::nullopt;
    // Transport errors mean no store could be reached: no bus, no provider of the service
    // name, no reply. Errors of the store itself (a locked collection) are refusals.
    bool unreachable = error_->domain == G_IO_ERROR || error_->domain == G_DBUS_ERROR;
    return SecretStoreError{
        unreachable ? SecretStoreFailure::unavailable : SecretStoreFailure::refused,
        error_->message != nullptr ? error_->message : "Secret Service error"};
  }

 private:
  GCancellable* cancellable_;
  std::chrono::milliseconds limit_;
  GError* error_ = nullptr;
  CallWatchdog watchdog_;
};

}  // namespace

SecretResult<std::optional<std::string>> LibsecretStore::get(std::string_view service,
                                                             std::string_view user) {
  const std::string service_text(service), user_text(user);
  WatchedCall call(time_limit_);
  gchar* secret = secret_password_lookup_sync(&kCredentialSchema, call.cancellable(),
                                              call.error_slot(), "service", service_text.c_str(),
                                              "username", user_text.c_str(), nullptr);
  auto failure = call.failure();
  if (failure) {
    if (secret != nullptr) secret_password_free(secret);
    return std::unexpected(std::move(*failure));
  }
  if (secret == nullptr) return std::optional<std::string>{};
  std::string value(secret);
  secret_password_free(secret);  // wipes the secret's memory
  return std::optional<std::string>(std::move(value));
}

SecretResult<void> LibsecretStore::set(std::string_view service, std::string_view user,
                                       std::string_view secret) {
  const std::string service_text(service), user_text(user), secret_text(secret);
  const std::string label = fmt::format("{} ({})", service_text, user_text);
  WatchedCall call(time_limit_);
  secret_password_store_sync(&kCredentialSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                             secret_text.c_str(), call.cancellable(), call.error_slot(), "service",
                             service_text.c_str(), "username", user_text.c_str(), nullptr);
  if (auto failure = call.failure()) return std::unexpected(std::move(*failure));
  return {};
}

SecretResult<void> LibsecretStore::remove(std::string_view service, std::string_view user) {
  const std::string service_text(service), user_text(user);
  WatchedCall call(time_limit_);
  // Returns false without an error when there was nothing to remove.
  secret_password_clear_sync(&kCredentialSchema, call.cancellable(), call.error_slot(), "service",
                             service_text.c_str(), "username", user_text.c_str(), nullptr);
  if (auto failure = call.failure()) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace vo
