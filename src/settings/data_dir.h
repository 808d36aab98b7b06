#pragma once
// The per-user data folder that holds config.json, the history database and its audio files,
// the metrics log, the bridge token and the sign-in files.

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "platform/environment.h"
#include "platform/known_folders.h"

namespace vo {

inline constexpr std::string_view kDataDirVariable = "VELMORA_ONDREL_DATA_DIR";
inline constexpr std::string_view kDataFolderName = "velmora-ondrel";
// The folder's name in earlier releases; moved to the new name once.
inline constexpr std::string_view kLegacyDataFolderName = "OndrelLite";

inline constexpr std::string_view kNoDataFolderMessage =
    "No data folder: VELMORA_ONDREL_DATA_DIR is not set and no folder for application data is "
    "known (XDG_DATA_HOME, HOME or the account's home folder in the password database); set "
    "VELMORA_ONDREL_DATA_DIR to the folder to use";

// Where the data folder is: $VELMORA_ONDREL_DATA_DIR when it is set and not blank (used
// untrimmed), else "velmora-ondrel" in the roaming application-data folder. Never the working
// folder: without either it fails with kNoDataFolderMessage. Looks at nothing on disk and
// changes nothing, so a launch that only hands over to a running instance may call it. Any
// thread.
Result<std::filesystem::path> find_data_dir(const Environment& environment,
                                            const KnownFolders& folders);

// The data folder of find_data_dir, for the instance that works in it: when the folder is the
// application-data folder's and nothing exists at its path but the legacy folder exists beside
// it, the legacy folder is first renamed to it (a failed rename is ignored). Never creates the
// folder, caches nothing: each call resolves the path anew. Any thread.
Result<std::filesystem::path> data_dir(const Environment& environment, const KnownFolders& folders);

}  // namespace vo
