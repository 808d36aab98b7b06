#pragma once
// A process's tree and its memory as /proc counts them, for the benchmarks that start the program
// and weigh it and its WebKit processes.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"

namespace vo::test {

// The process and every process below it, at any depth.
inline std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_file(entry.path() / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      fields >> state >> parent;
      if (parent == tree[i]) tree.push_back(std::stoi(name));
    }
  }
  return tree;
}

// A field of /proc/PID/smaps_rollup ("Rss", "Pss", "Private_Dirty", ...), in megabytes; 0 when
// the process or the field is not there.
inline double memory_megabytes(pid_t pid, const std::string& field) {
  std::istringstream rollup(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// The pages no other process shares. They include the clean pages of shared libraries that no
// other process maps at the moment, so the figure jumps when another program of the same
// libraries starts or ends.
inline double private_megabytes(pid_t pid) {
  return memory_megabytes(pid, "Private_Clean") + memory_megabytes(pid, "Private_Dirty");
}

// The process's anonymous pages (its heaps, stacks and the engines' own allocations), however
// many other processes map the libraries it uses: what a process keeps of what it was given.
inline double anonymous_megabytes(pid_t pid) {
  return memory_megabytes(pid, "Anonymous");
}

// The WebKit web process among a program's processes (its views share one); none while there is
// none (at the start, or just after one ended).
inline std::optional<pid_t> webkit_web_process(pid_t program) {
  for (pid_t pid : process_tree(program)) {
    if (read_file("/proc/" + std::to_string(pid) + "/cmdline").find("WebKitWebProcess") !=
        std::string::npos) {
      return pid;
    }
  }
  return std::nullopt;
}

}  // namespace vo::test
