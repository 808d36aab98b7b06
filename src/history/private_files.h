#pragma once
// File operations of the history subsystem. The data folder holds the user's dictations, so
// folders this code creates are private (0700) and files it creates are readable by the user only
// (0600). Errors are the operating system's own texts, with no prefix.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "common/private_folders.h"
#include "common/result.h"

namespace vo {

// Creates the file when it is missing (0600); an existing file is left untouched.
Status create_private_file_if_missing(const std::filesystem::path& file);

// Creates or replaces the file with the bytes, atomically (readers never see a partial file).
// For the audio folder: a temporary that a killed write left is the retention sweep's to remove.
Status write_private_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// True when the path names a regular file itself (a symbolic link or a folder is not one).
bool is_regular_file_no_follow(const std::filesystem::path& file);

// Answers "is this name a regular file in the folder" for many names, resolving the folder once,
// at the first question (a listing without recordings asks none).
class FolderProbe {
 public:
  explicit FolderProbe(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~FolderProbe();
  FolderProbe(const FolderProbe&) = delete;
  FolderProbe& operator=(const FolderProbe&) = delete;

  // As is_regular_file_no_follow(folder / name); false when the folder could not be opened.
  bool is_regular_file(const std::string& name);

 private:
  std::filesystem::path folder_;
  bool opened_ = false;
  int folder_fd_ = -1;
};

// Removes a file (never a folder); any error is ignored.
void remove_file_quietly(const std::filesystem::path& file);

}  // namespace vo
