#pragma once
// The per-user data folder that holds config.json, the history database and its audio files,
// the metrics log, the bridge token and the sign-in files.

#include <filesystem>
#include <string_view>

#include "platform/environment.h"
#include "platform/known_folders.h"

namespace vo {

inline constexpr std::string_view kDataDirVariable = "VELMORA_ONDREL_DATA_DIR";
inline constexpr std::string_view kDataFolderName = "velmora-ondrel";
// The folder's name in earlier releases; moved to the new name once.
inline constexpr std::string_view kLegacyDataFolderName = "OndrelLite";

// The data folder: $VELMORA_ONDREL_DATA_DIR when it is set and not blank (used untrimmed), else
// "velmora-ondrel" in the roaming application-data folder (in the current directory when there
// is none). When nothing exists at that path but the legacy folder exists beside it, the legacy
// folder is first renamed to it (a failed rename is ignored). Never fails, never creates the
// folder, caches nothing: each call resolves the path anew. Any thread.
std::filesystem::path data_dir(const Environment& environment, const KnownFolders& folders);

}  // namespace vo
