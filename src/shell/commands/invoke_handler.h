#pragma once
// The one entry of the page's commands: a call names a command and carries a JSON object of
// arguments; it is answered exactly once, with the answer's JSON text or with an error text.
// Commands run on the main thread inside the call, except the four that wait on the network or
// the microphone (retry, test transcription, sign-in, sign-out), which answer later from a task.

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/commands/command_context.h"

namespace vo {

// The answer's JSON text, or the error text the page receives.
using CommandReply = std::function<void(Result<std::string>)>;

// Called on the main thread. An unknown name is answered "Command {} not found".
void invoke_handler(const CommandContext& context, std::string_view command,
                    std::string_view args_json, CommandReply reply);

}  // namespace vo
