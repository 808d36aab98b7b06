#pragma once
// The page's commands bound to the real operations of the other subsystems.

#include "shell/commands/command_context.h"

namespace vo {

CommandBackends production_command_backends(const ApplicationHandle& app);

}  // namespace vo
