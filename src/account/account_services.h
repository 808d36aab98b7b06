#pragma once
// What the account code runs on: the keyring, the desktop's URL opener, the environment and the
// folders that locate the data folder, the clock of the challenge's expiry, the page's windows
// and the time limits of the service requests. Start-up installs the real ones once
// (`set_account_services`); tests install doubles. Until something is installed every service
// is a stand-in that has nothing: no keyring, no browser, an empty environment, no windows.

#include <chrono>
#include <memory>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/secret_store.h"
#include "platform/url_opener.h"
#include "platform/web_windows.h"

namespace vo {

// A service that never answers must not leave a sign-in or a sign-out waiting forever.
struct AccountRequestLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(10)};
  std::chrono::milliseconds whole_request{std::chrono::seconds(30)};
};

struct AccountServices {
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<UrlOpener> browser;
  std::shared_ptr<const Environment> environment;
  std::shared_ptr<const KnownFolders> folders;
  std::shared_ptr<const Clock> clock;  // null: the system clock
  // Called on the main thread only (posted there); null: no windows to show.
  std::shared_ptr<WebWindows> windows;
  AccountRequestLimits limits;
  // Whether http_proxy / https_proxy apply to the service requests. Tests turn it off so that a
  // request meant for a loopback fake never goes anywhere else.
  bool proxy_from_environment = true;
};

// Replaces the process-wide services (a null member gets its stand-in); any thread. Operations
// already running keep the services they started with.
void set_account_services(AccountServices services);
AccountServices account_services();

}  // namespace vo
