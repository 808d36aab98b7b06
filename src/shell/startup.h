#pragma once
// The program's entry: the single-instance check, the settings, the history store, the services
// of the lower subsystems, the desktop shell with the page's two windows, the application state,
// the page's commands, the setup step and the main-window event handler; then the event loop on
// the calling (main) thread until Quit.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vo {

// For the program's desktop tests only: a file whose script runs in both windows, with the
// page's console written to the standard output.
inline constexpr std::string_view kTestPageScriptVariable = "VELMORA_ONDREL_TEST_PAGE_SCRIPT";
// For diagnosis and the desktop tests: "1" writes every event sent to the windows to the
// standard output.
inline constexpr std::string_view kTraceEventsVariable = "VELMORA_ONDREL_TRACE_EVENTS";

// `args` is the whole command line, the program path first. Returns the process's exit code: 0
// after Quit and for a launch handed to the running instance, 1 for a start-up that failed.
int run(Platform& platform, std::vector<std::string> args);

}  // namespace vo
