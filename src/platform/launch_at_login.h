#pragma once
// Starting the program when the user logs in to the desktop. The registration starts the program
// by its absolute path without extra arguments.

#include "common/result.h"

namespace vo {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;

  // Registers the program; the error text says why it could not.
  virtual Status enable() = 0;
  // Removes the registration; removing one that does not exist succeeds.
  virtual Status disable() = 0;
  virtual bool is_enabled() const = 0;
};

}  // namespace vo
