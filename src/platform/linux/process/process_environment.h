#pragma once
// The real process environment.
//
// Variables that hold a secret (the API key) are read once, at start-up, and no thread or child
// process started later has reason to see them. `withhold` takes them out of the process's
// environment block while this object keeps answering them, until `forget_withheld`; the
// children the program starts itself get `child_environment`, which never holds them.

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"

namespace vo {

class ProcessEnvironment : public Environment {
 public:
  // Any thread.
  std::optional<std::string> get(std::string_view name) const override;
  // getpwuid_r for the real user id. Any thread.
  std::optional<std::filesystem::path> account_home() const override;

  // Removes the variables from the process environment (unsetenv); `get` still answers them with
  // the values they had. Call before any other thread exists: changing the environment races
  // with every thread that reads it.
  void withhold(std::span<const std::string_view> names);
  // From now on `get` answers the withheld variables as not set. Any thread.
  void forget_withheld();

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, std::optional<std::string>>> withheld_;
};

// The environment for a child process the program starts: the process's own, without any
// variable that was ever withheld. "NAME=value" entries.
std::vector<std::string> child_environment();

// `entries` as the null-terminated array that execve takes; it points into `entries`.
std::vector<char*> environment_block(std::vector<std::string>& entries);

}  // namespace vo
