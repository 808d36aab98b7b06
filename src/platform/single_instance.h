#pragma once
// One running instance per user and data folder: the first launch becomes the primary and
// listens; a later launch hands its arguments and working folder to the primary and ends.

#include <filesystem>
#include <functional>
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
};

}  // namespace vo
