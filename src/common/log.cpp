/*
 * Appends the newline before the single fwrite, then flushes so the line appears promptly.
 */
#include "common/log.h"

#include <cstdio>
#include <string>

namespace vo {

void write_log_line(std::FILE* stream, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace vo
