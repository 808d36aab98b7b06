/*
 * Finds, writes and reads the account's small text files; the data folder is looked up through the
 * services passed in.
 */
#include "account/account_files.h"

#include <fstream>
#include <iterator>

#include "common/atomic_file.h"
#include "common/utf8.h"
#include "settings/data_dir.h"

namespace vo {

Result<std::filesystem::path> account_data_folder(const AccountServices& services) {
  return data_dir(*services.environment, *services.folders);
}

Status write_account_file(const std::filesystem::path& file, std::string_view text) {
  return replace_file_atomically(file, text, kAccountFileMode);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& file) {
  // Binary mode hands over the bytes exactly as stored. An empty file yields an empty string,
  // while a missing one yields nothing.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace vo
