#include "account/account_services.h"

#include <mutex>
#include <utility>

#include "platform/system_clock.h"

namespace vo {
namespace {

constexpr const char* kNoKeyringMessage = "no credential store is set up";
constexpr const char* kNoBrowserMessage = "no browser opener is set up";

class NoSecretStore final : public SecretStore {
 public:
  SecretResult<std::optional<std::string>> get(std::string_view, std::string_view) override {
    // An error rather than an empty value, so that a lack of any store is not mistaken for a store
    // without this secret.
    return std::unexpected(SecretStoreError{SecretStoreFailure::unavailable, kNoKeyringMessage});
  }
  SecretResult<void> set(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(SecretStoreError{SecretStoreFailure::unavailable, kNoKeyringMessage});
  }
  SecretResult<void> remove(std::string_view, std::string_view) override {
    return std::unexpected(SecretStoreError{SecretStoreFailure::unavailable, kNoKeyringMessage});
  }
};

class NoUrlOpener final : public UrlOpener {
 public:
  Status open(std::string_view) override { return fail(kNoBrowserMessage); }
};

class EmptyEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::optional<std::filesystem::path> account_home() const override { return std::nullopt; }
};

class NoKnownFolders final : public KnownFolders {
 public:
  std::optional<std::filesystem::path> roaming_app_data() const override { return std::nullopt; }
};

// Members already set are kept. The windows member is left null on purpose, since null there means
// that there are no windows to show.
void fill_stand_ins(AccountServices& services) {
  if (!services.secrets) services.secrets = std::make_shared<NoSecretStore>();
  if (!services.browser) services.browser = std::make_shared<NoUrlOpener>();
  if (!services.environment) services.environment = std::make_shared<EmptyEnvironment>();
  if (!services.folders) services.folders = std::make_shared<NoKnownFolders>();
  if (!services.clock) services.clock = std::make_shared<SystemClock>();
}

std::mutex services_lock;

// Never freed: detached tasks may still read it while the process exits.
AccountServices& installed_services() {
  // The language runs this initialiser once, even when several threads arrive together; the lock
  // is still needed for reading and replacing the contents.
  static auto* services = [] {
    auto* stand_ins = new AccountServices;
    fill_stand_ins(*stand_ins);
    return stand_ins;
  }();
  return *services;
}

}  // namespace

void set_account_services(AccountServices services) {
  // Works on the caller's own copy, so the lock is held only for the exchange itself.
  fill_stand_ins(services);
  std::lock_guard lock(services_lock);
  installed_services() = std::move(services);
}

AccountServices account_services() {
  std::lock_guard lock(services_lock);
  // The copy is made before the lock is released. Its shared pointers keep those services alive
  // even if another set is installed meanwhile.
  return installed_services();
}

}  // namespace vo
