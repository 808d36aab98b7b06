#pragma once
// Folders that hold the user's own data: each one this code creates is private to the user
// (0700). Errors are the operating system's own texts, with no prefix.

#include <filesystem>

#include "common/result.h"

namespace vo {

// Creates the folder and every missing ancestor; an existing folder is left as it is.
Status create_private_folders(const std::filesystem::path& folder);

}  // namespace vo
