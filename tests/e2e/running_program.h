#pragma once
// The built program, started by a test on the test desktop with a data folder of its own and the
// fake transcription service as its OpenAI address. Its output (standard output and error
// together) is read on a thread of its own, so a test can wait for a line while the program
// runs; every wait is bounded.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/watched_program.h"

namespace vo::test {

class RunningProgram : public WatchedProgram {
 public:
  // `extra_env`: "NAME=value" each, after the test's own.
  RunningProgram(const std::filesystem::path& data_folder, const std::string& openai_base_url,
                 std::vector<std::string> extra_env = {})
      : WatchedProgram(start(data_folder, openai_base_url, std::move(extra_env))) {}

  // The traced events of `name` after line `from` (to every window or to one), their payloads
  // in order.
  std::vector<std::string> events(const std::string& name, std::size_t from = 0) const {
    const std::string to_all = "event " + name + " ";
    const std::string to_one = " " + name + " ";
    std::vector<std::string> payloads;
    auto all = lines();
    for (std::size_t i = from; i < all.size(); ++i) {
      const std::string& line = all[i];
      if (line.starts_with(to_all)) {
        payloads.push_back(line.substr(to_all.size()));
      } else if (line.starts_with("event-to ")) {
        const auto at = line.find(to_one);
        if (at != std::string::npos) payloads.push_back(line.substr(at + to_one.size()));
      }
    }
    return payloads;
  }

 private:
  static std::optional<ChildProcess> start(const std::filesystem::path& data_folder,
                                           const std::string& openai_base_url,
                                           std::vector<std::string> extra_env) {
    std::vector<std::string> env{
        "VELMORA_ONDREL_DATA_DIR=" + data_folder.string(),
        "VELMORA_ONDREL_OPENAI_BASE_URL=" + openai_base_url,
        "OPENAI_API_KEY=sk-end-to-end",
        "GDK_BACKEND=x11",
        "VELMORA_ONDREL_TRACE_EVENTS=1",
    };
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return ChildProcess::start(built_program_command(), env);
  }
};

}  // namespace vo::test
