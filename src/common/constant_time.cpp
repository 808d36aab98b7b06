#include "common/constant_time.h"

#include <cstddef>

namespace vo {

bool equals_in_constant_time(std::string_view expected, std::string_view given) {
  // Every byte of `expected` is looked at whatever `given` holds; the accumulator is volatile so
  // that the compiler does not turn the loop into an early exit.
  volatile unsigned char difference = expected.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference =
        difference | static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ theirs);
  }
  return difference == 0;
}

}  // namespace vo
