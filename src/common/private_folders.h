#pragma once
// Folders that hold the user's own data: each one this code creates is private to the user
// (0700). Errors are the operating system's own texts, with no prefix, except for the data
// folder's.

#include <filesystem>

#include "common/result.h"

namespace vo {

// Creates the folder and every missing ancestor; an existing folder is left as it is. A name of
// the chain that is there but is no folder (a file, a dangling link) fails with the system's
// reason for it ("Not a directory"), not mkdir's "File exists".
Status create_private_folders(const std::filesystem::path& folder);

// create_private_folders for the data folder, every file of the program's home: its error names
// the folder and its path, "The data folder {path} cannot be made: {reason}", since a bare
// system text leaves the user guessing which folder is meant; when the folder that could not be
// made is one of its ancestors, that one is named too, "… cannot be made: {ancestor}: {reason}".
Status create_data_folder(const std::filesystem::path& folder);

}  // namespace vo
