#pragma once
// Pieces of freedesktop.org desktop entry files (`.desktop`), shared by the autostart entry and
// the deep-link handler entry.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

// One argument of an `Exec` key: quoted when it holds a space or a character the key reserves,
// with `"`, `` ` ``, `$` and `\` escaped inside the quotes; `%` is always doubled so it is never
// read as a field code.
std::string desktop_exec_argument(std::string_view argument);

// A value of a string key: line breaks, tabs and backslashes escaped.
std::string desktop_string_value(std::string_view value);

// The program's own absolute path (/proc/self/exe).
Result<std::filesystem::path> own_executable_path();

}  // namespace vo
