#pragma once
// The account's files in the data folder: found afresh at every use, written 0600.

#include <filesystem>
#include <optional>
#include <string>

#include "account/account_services.h"

namespace vo {

inline constexpr std::filesystem::perms kAccountFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

std::filesystem::path account_data_folder(const AccountServices& services);

// The whole file when it exists, can be read and is valid UTF-8; otherwise nothing.
std::optional<std::string> read_utf8_file(const std::filesystem::path& file);

}  // namespace vo
