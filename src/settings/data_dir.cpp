#include "settings/data_dir.h"

#include <system_error>

#include "common/unicode.h"
#include "settings/environment_text.h"

namespace vo {

std::filesystem::path data_dir(const Environment& environment, const KnownFolders& folders) {
  if (auto chosen = environment_text(environment, kDataDirVariable)) {
    if (!trim_white_space(*chosen).empty()) return std::filesystem::path(*chosen);
  }

  const std::filesystem::path parent = folders.roaming_app_data().value_or(".");
  const std::filesystem::path current = parent / kDataFolderName;
  const std::filesystem::path legacy = parent / kLegacyDataFolderName;

  std::error_code error;
  const bool nothing_at_current = std::filesystem::symlink_status(current, error).type() ==
                                  std::filesystem::file_type::not_found;
  if (nothing_at_current && std::filesystem::is_directory(legacy, error)) {
    std::filesystem::rename(legacy, current, error);  // a failed move is ignored
  }
  return current;
}

}  // namespace vo
