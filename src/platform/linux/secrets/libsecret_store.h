#pragma once
// SecretStore on the Secret Service through libsecret. Entries are generic items of the default
// collection, found by their "service" and "username" attributes.
//
// libsecret's own D-Bus calls wait up to 25 s per reply, and a service that owns its bus name but
// never answers costs about 50 s per call; each call here is therefore cancelled by a watchdog
// after `time_limit`, which leaves a user time to answer an unlock prompt.

#include <chrono>

#include "platform/secret_store.h"

namespace vo {

class LibsecretStore : public SecretStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{20'000};

  explicit LibsecretStore(std::chrono::milliseconds time_limit = kDefaultTimeLimit)
      : time_limit_(time_limit) {}

  SecretResult<std::optional<std::string>> get(std::string_view service,
                                               std::string_view user) override;
  SecretResult<void> set(std::string_view service, std::string_view user,
                         std::string_view secret) override;
  SecretResult<void> remove(std::string_view service, std::string_view user) override;

 private:
  std::chrono::milliseconds time_limit_;
};

}  // namespace vo
