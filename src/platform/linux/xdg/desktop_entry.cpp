/*
 * Builds escaped text for desktop entries and looks up the running program's path. An argument
 * passes through two layers in order, quoting for the Exec key and then string-value escaping, so
 * the result goes into the file as is.
 */
#include "platform/linux/xdg/desktop_entry.h"

#include <fmt/format.h>

#include <system_error>

namespace vo {

std::string desktop_exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument becomes a pair of quotes, since unquoted it would vanish from the command
  // line.
  bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out.push_back('"');
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Through both layers, /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b" in the returned
    // text.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  // The Exec value is itself a string value, so each backslash of the quoting is doubled again.
  return desktop_string_value(out);
}

std::string desktop_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

Result<std::filesystem::path> own_executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(fmt::format("Could not find the program's own path: {}", error.message()));
  return path;
}

}  // namespace vo
