#pragma once
// One running instance per user and data folder: the first launch becomes the primary and
// listens; a later launch hands its arguments and working folder to the primary and ends.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vo {

struct SecondLaunch {
  std::vector<std::string> args;  // the whole command line, the program path first
  std::filesystem::path working_folder;
};

class SingleInstance {
 public:
  enum class Role { Primary, HandedOver };

  virtual ~SingleInstance() = default;

  // Primary: no instance was running; from now on `on_second_launch` is called, on a thread of
  // the instance, for every later launch. HandedOver: the running primary has received this
  // launch. Fails when neither could be done: a running instance did not take the launch within
  // the implementation's time limit, the launch is too large to hand over, or it could not be
  // found out whether an instance runs. The error says which; the caller must then end without
  // acting as an instance. May wait for a busy or starting primary, up to that time limit.
  virtual Result<Role> claim(const SecondLaunch& self,
                             std::function<void(SecondLaunch)> on_second_launch) = 0;

  // After a claim that handed over: the data folder the running instance said it works in, an
  // absolute path; none when it did not say. The caller's thread.
  virtual std::optional<std::filesystem::path> instance_data_folder() const = 0;
};

}  // namespace vo
