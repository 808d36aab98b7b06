#pragma once
// An Environment double: the variables a test sets, nothing else, and the account's home the
// test gives (none unless it gives one).

#include <map>
#include <string>

#include "platform/environment.h"

namespace vo::test {

class FakeEnvironment : public Environment {
 public:
  FakeEnvironment() = default;
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> variables)
      : variables_(variables) {}

  void set(const std::string& name, std::string value) { variables_[name] = std::move(value); }
  void unset(const std::string& name) { variables_.erase(name); }
  void set_account_home(std::optional<std::filesystem::path> home) { home_ = std::move(home); }

  std::optional<std::string> get(std::string_view name) const override {
    auto found = variables_.find(std::string(name));
    if (found == variables_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::filesystem::path> account_home() const override { return home_; }

 private:
  std::map<std::string, std::string> variables_;
  std::optional<std::filesystem::path> home_;
};

}  // namespace vo::test
