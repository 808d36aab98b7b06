#pragma once
// The account's files in the data folder: found afresh at every use, written whole and
// atomically, 0600 (the writer removes the temporaries that a killed write left beside them).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_services.h"
#include "common/result.h"

namespace vo {

inline constexpr std::filesystem::perms kAccountFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// The data folder (data_dir); fails when none can be found.
Result<std::filesystem::path> account_data_folder(const AccountServices& services);

// Creates or replaces the file with the text; the operating system's error text on failure.
Status write_account_file(const std::filesystem::path& file, std::string_view text);

// The whole file when it exists, can be read and is valid UTF-8; otherwise nothing.
std::optional<std::string> read_utf8_file(const std::filesystem::path& file);

}  // namespace vo
