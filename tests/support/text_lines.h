#pragma once
// The lines of a program's output, for the tests that read what a desktop tool printed.

#include <string>
#include <vector>

namespace vo::test {

// The non-empty lines of `text`; a last line without its line feed is left out (still being
// written).
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace vo::test
