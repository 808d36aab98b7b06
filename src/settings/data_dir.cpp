/*
 * Resolves the data folder, from the environment variable first and the application-data folder
 * second. `find_data_dir` only computes the path; `data_dir` builds on it and may first move the
 * legacy folder into place.
 */
#include "settings/data_dir.h"

#include <optional>
#include <string>
#include <system_error>

#include "common/unicode.h"
#include "settings/environment_text.h"

namespace vo {

namespace {

// The folder the variable names, when it names one.
std::optional<std::filesystem::path> chosen_data_dir(const Environment& environment) {
  auto chosen = environment_text(environment, kDataDirVariable);
  if (!chosen || trim_white_space(*chosen).empty()) return std::nullopt;
  return std::filesystem::path(*chosen);
}

}  // namespace

Result<std::filesystem::path> find_data_dir(const Environment& environment,
                                            const KnownFolders& folders) {
  if (auto chosen = chosen_data_dir(environment)) return *chosen;
  const auto parent = folders.roaming_app_data();
  if (!parent) return fail(std::string(kNoDataFolderMessage));
  return *parent / kDataFolderName;
}

Result<std::filesystem::path> data_dir(const Environment& environment,
                                       const KnownFolders& folders) {
  // Returning here keeps a folder chosen by the variable out of the legacy move below.
  if (auto chosen = chosen_data_dir(environment)) return *chosen;
  auto current = find_data_dir(environment, folders);
  if (!current) return current;
  const std::filesystem::path legacy = current->parent_path() / kLegacyDataFolderName;

  std::error_code error;
  // `symlink_status` does not follow links, so even a dangling link at the path counts as
  // something there and prevents the move. A lookup failing for a reason other than absence does
  // too.
  const bool nothing_at_current = std::filesystem::symlink_status(*current, error).type() ==
                                  std::filesystem::file_type::not_found;
  if (nothing_at_current && std::filesystem::is_directory(legacy, error)) {
    std::filesystem::rename(legacy, *current, error);  // a failed move is ignored
  }
  return current;
}

}  // namespace vo
