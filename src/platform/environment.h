#pragma once
// The process environment, read through an interface so that logic can be driven by tests, and
// the account the process runs as. Reading is safe from any thread (the program changes its own
// environment only at the very start, before its first thread).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's value as stored (bytes, possibly empty), or nothing when it is not set.
  virtual std::optional<std::string> get(std::string_view name) const = 0;

  // The home folder of the account the process runs as, as the system's account database gives
  // it (on Linux the password database), whatever HOME says; nothing when the account has no
  // entry or its home is not an absolute path. May block on the database's service.
  virtual std::optional<std::filesystem::path> account_home() const = 0;
};

}  // namespace vo
