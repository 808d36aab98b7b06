#pragma once
// Making the desktop open links of the program's own URL scheme ("velmora-ondrel://…") with this
// program, which receives the link as its one argument.

#include <string_view>

#include "common/result.h"

namespace vo {

class UrlSchemeRegistration {
 public:
  virtual ~UrlSchemeRegistration() = default;
  // Registers (or refreshes) the scheme; the error text says why it could not. May block for a
  // while on the desktop's helper programs: call it from a worker thread.
  virtual Status register_scheme(std::string_view scheme) = 0;
};

}  // namespace vo
