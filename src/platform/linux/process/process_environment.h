#pragma once
// The real process environment.

#include "platform/environment.h"

namespace vo {

class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

}  // namespace vo
