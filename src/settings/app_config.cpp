/*
 * Builds vocabulary entries stamped with their time of adding.
 */
#include "settings/app_config.h"

#include <chrono>

namespace vo {

VocabEntry VocabEntry::make(std::string term, std::vector<std::string> misspellings,
                            std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // Truncated to whole milliseconds.
  auto since_epoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // 1999 microseconds after the epoch gives 1; a negative count becomes 0.
  return VocabEntry{std::move(term), std::move(misspellings), since_epoch < 0 ? 0 : since_epoch};
}

}  // namespace vo
