#pragma once
// Loading the settings at start-up. The load reads the API key from the system keyring, which can
// keep start-up waiting up to the keyring's own time limit (a keyring that was never set up, an
// unlock prompt nobody answers); when one call to the keyring takes longer than `notice_after`,
// one line says so. Only the keyring's calls are timed: reading, checking and writing config.json
// (a large file takes seconds) are not the keyring's to answer for.

#include <chrono>
#include <string_view>

#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/secret_store.h"
#include "settings/app_config.h"

namespace vo {

inline constexpr std::string_view kKeyringWaitLine =
    "Velmora Ondrel is waiting for the system keyring to answer; start-up goes on without it "
    "when it does not answer in time";

// SettingsFile::load_config over these services, with kKeyringWaitLine on the standard output
// (once at most) when a keyring call has run for `notice_after`. Blocks like load_config: call
// before the event loop starts.
AppConfig load_config_at_start(const Environment& environment, const KnownFolders& folders,
                               SecretStore& secrets,
                               std::chrono::milliseconds notice_after = std::chrono::seconds(1));

}  // namespace vo
