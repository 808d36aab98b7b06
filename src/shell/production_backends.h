#pragma once
// The real operations behind the shell's own steps, for the program itself (the page's commands
// have theirs in shell/commands). `apply_launch_at_login` is left to start-up, which has the
// commands' context.

#include "session/application_handle.h"
#include "shell/shell_context.h"

namespace vo {

ShellBackends production_shell_backends(const ApplicationHandle& app,
                                        std::shared_ptr<EventSink> events,
                                        std::shared_ptr<const Clock> clock);

// Runs a task command's work on a named thread of its own.
void spawn_command_task(std::function<void()> work);

}  // namespace vo
