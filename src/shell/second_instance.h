#pragma once
// A later launch of the program, handed to the running instance, and the deep links among
// command-line arguments.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/shell_context.h"

namespace vo {

// The arguments that begin with "velmora-ondrel://" (byte for byte: case-sensitive, no trimming),
// in their order; the prefix alone counts.
std::vector<std::string> filter_deep_link_args(const std::vector<std::string>& args);

// Main thread. Shows the main window and the pill, and starts the sign-in completion when the
// arguments hold deep links. The working folder is not used.
void handle_second_instance(const ShellContext& context, const std::vector<std::string>& args,
                            const std::filesystem::path& working_folder);

}  // namespace vo
