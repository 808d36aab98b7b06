#pragma once
// The process environment, read through an interface so that logic can be driven by tests.
// Reading is safe from any thread (the program changes its own environment only at the very
// start, before its first thread).

#include <optional>
#include <string>
#include <string_view>

namespace vo {

class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's value as stored (bytes, possibly empty), or nothing when it is not set.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

}  // namespace vo
