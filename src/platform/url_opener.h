#pragma once
// Hands an address to the desktop, which opens it in the user's default program for its scheme
// (the web browser for https), with no particular program requested.
//
// Threading: may block for a short while (the desktop starts the program); call from a worker
// thread. Calls from several threads are allowed.

#include <string_view>

#include "common/result.h"

namespace vo {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // Succeeds once the desktop has taken the address; otherwise the desktop's description of why
  // it could not. The address is passed on as it is: callers check it first.
  virtual Status open(std::string_view url) = 0;
};

}  // namespace vo
