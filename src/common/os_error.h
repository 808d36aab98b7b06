#pragma once
// The text of an error the operating system reported: its own message, then " (os error N)".

#include <fmt/format.h>

#include <string>
#include <system_error>

namespace vo {

inline std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::system_category().message(error_number),
                     error_number);
}

inline std::string os_error_text(const std::error_code& error) {
  return os_error_text(error.value());
}

}  // namespace vo
