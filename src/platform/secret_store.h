#pragma once
// The user's credential store: one secret text per service and user name (the API key, the
// account tokens). On Linux this is the Secret Service (gnome-keyring, KWallet).
//
// Threading: every call may block — the store may show an unlock prompt, or a broken service may
// never answer — but each call returns within the implementation's time limit. Call from a worker
// thread or before the event loop starts, never from the UI thread. Calls from several threads
// are allowed.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

// Why a call failed. `unavailable`: no credential store could be reached or it did not answer in
// time (nothing was read, stored or removed). `refused`: the store answered with an error (a
// locked collection, say).
enum class SecretStoreFailure { unavailable, refused };

inline std::string_view secret_store_failure_name(SecretStoreFailure failure) {
  switch (failure) {
    case SecretStoreFailure::unavailable:
      return "unavailable";
    case SecretStoreFailure::refused:
      return "refused";
  }
  return "refused";
}

struct SecretStoreError {
  SecretStoreFailure failure = SecretStoreFailure::refused;
  std::string message;  // the store's own error text; never holds a secret
};

template <typename T>
using SecretResult = std::expected<T, SecretStoreError>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored secret, or nothing when there is no entry.
  virtual SecretResult<std::optional<std::string>> get(std::string_view service,
                                                       std::string_view user) = 0;
  // Creates or replaces the entry.
  virtual SecretResult<void> set(std::string_view service, std::string_view user,
                                 std::string_view secret) = 0;
  // Removes the entry; succeeds also when there was none.
  virtual SecretResult<void> remove(std::string_view service, std::string_view user) = 0;
};

}  // namespace vo
