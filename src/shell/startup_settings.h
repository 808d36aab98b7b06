#pragma once
// Loading the settings at start-up. The load reads the API key from the system keyring, which can
// keep start-up waiting up to the keyring's own time limit (a keyring that was never set up, an
// unlock prompt nobody answers); when it takes longer than `notice_after`, one line says so.

#include <chrono>
#include <string_view>

#include "settings/app_config.h"
#include "settings/settings_file.h"

namespace vo {

inline constexpr std::string_view kKeyringWaitLine =
    "Velmora Ondrel is waiting for the system keyring to answer; start-up goes on without it "
    "when it does not answer in time";

// SettingsFile::load_config, with kKeyringWaitLine on the standard output once it has run for
// `notice_after`. Blocks like load_config: call before the event loop starts.
AppConfig load_config_at_start(SettingsFile& settings,
                               std::chrono::milliseconds notice_after = std::chrono::seconds(1));

}  // namespace vo
