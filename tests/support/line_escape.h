#pragma once
// The line protocol between the desktop tests and the text-field window they drive: a text is
// sent on one line, with "\n" standing for a line feed and "\\" for a backslash.

#include <cstddef>
#include <string>
#include <string_view>

namespace vo::test {

inline std::string escape_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string unescape_line(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vo::test
