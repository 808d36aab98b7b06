#pragma once
// Progress and diagnostics are single lines on stdout (progress) or stderr (failures). There is no
// log file and no level. Each line is written with one call so lines of two threads never mix.

#include <fmt/format.h>

#include <string_view>

namespace vo {

void write_log_line(std::FILE* stream, std::string_view line);

template <typename... Args>
void log_info(fmt::format_string<Args...> format, Args&&... args) {
  write_log_line(stdout, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) {
  write_log_line(stderr, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace vo
