#pragma once
// A SecretStore double: entries in memory, and failures that a test scripts per operation
// (an unreachable Secret Service, a locked collection). Counts the calls. Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/secret_store.h"

namespace vo::test {

class ScriptedSecretStore : public SecretStore {
 public:
  enum class Operation { get, set, remove };

  // The message libsecret gives when no program provides the Secret Service.
  static constexpr const char* kNoServiceMessage =
      "The name org.freedesktop.secrets was not provided by any .service files";

  void put(std::string_view service, std::string_view user, std::string secret) {
    std::lock_guard lock(mutex_);
    entries_[key(service, user)] = std::move(secret);
  }
  std::optional<std::string> entry(std::string_view service, std::string_view user) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key(service, user));
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }

  // From now on the operation fails with this error and changes nothing.
  void fail(Operation operation, SecretStoreFailure failure, std::string message) {
    std::lock_guard lock(mutex_);
    failures_[operation] = SecretStoreError{failure, std::move(message)};
  }
  // Every operation fails as when no Secret Service is reachable.
  void make_unreachable() {
    for (auto operation : {Operation::get, Operation::set, Operation::remove}) {
      fail(operation, SecretStoreFailure::unavailable, kNoServiceMessage);
    }
  }
  int calls(Operation operation) const {
    std::lock_guard lock(mutex_);
    auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
  }

  SecretResult<std::optional<std::string>> get(std::string_view service,
                                               std::string_view user) override {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Operation::get)) return std::unexpected(*failure);
    auto found = entries_.find(key(service, user));
    if (found == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(found->second);
  }
  SecretResult<void> set(std::string_view service, std::string_view user,
                         std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Operation::set)) return std::unexpected(*failure);
    entries_[key(service, user)] = std::string(secret);
    return {};
  }
  SecretResult<void> remove(std::string_view service, std::string_view user) override {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Operation::remove)) return std::unexpected(*failure);
    entries_.erase(key(service, user));
    return {};
  }

 private:
  static std::pair<std::string, std::string> key(std::string_view service, std::string_view user) {
    return {std::string(service), std::string(user)};
  }
  // Counts the call; the scripted failure, if any. The caller holds the lock.
  std::optional<SecretStoreError> begin(Operation operation) {
    ++calls_[operation];
    auto found = failures_.find(operation);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
  }

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::map<Operation, SecretStoreError> failures_;
  std::map<Operation, int> calls_;
};

}  // namespace vo::test
