#pragma once
// The folders of one user's session for a launch of the built program: its data folder, its
// runtime folder (where the single instance lives) and the desktop's data, configuration and
// cache folders. Launches with homes of their own stay apart on one machine. Removed with the
// object.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vo::test {

class ProgramHome {
 public:
  ProgramHome() {
    for (const char* name : {"data", "run", "data-home", "config", "cache"}) {
      std::filesystem::create_directories(folders_ / name);
    }
    // A runtime folder must be the user's alone.
    ::chmod((folders_ / "run").c_str(), 0700);
  }

  std::filesystem::path operator/(const std::filesystem::path& name) const {
    return folders_ / name;
  }
  std::filesystem::path data() const { return folders_ / "data"; }
  std::filesystem::path runtime() const { return folders_ / "run"; }

  // The environment that points the program at these folders, then `more`.
  std::vector<std::string> env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env{
        "VELMORA_ONDREL_DATA_DIR=" + data().string(),
        "XDG_RUNTIME_DIR=" + runtime().string(),
        "XDG_DATA_HOME=" + (folders_ / "data-home").string(),
        "XDG_CONFIG_HOME=" + (folders_ / "config").string(),
        "XDG_CACHE_HOME=" + (folders_ / "cache").string(),
    };
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

 private:
  TempDir folders_;
};

}  // namespace vo::test
